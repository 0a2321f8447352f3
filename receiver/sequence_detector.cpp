// Sequence detection.
#include "sequence_detector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmar::receiver {

namespace {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

// Copies four floats into a vector through memcpy, so `p` needs no vector alignment.
Float4 Load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// For each of `width` positions, out[i] is the best of (scores[i] - penalty) over the
// predecessors, plus metric[i]. codes[i] is the code of the predecessor that gave it, and the
// strict comparison keeps the first of equal candidates. A position where no candidate exceeds
// kImpossible gets kImpossible plus its metric, with code 0.
void ChooseBest(std::span<const Predecessor> predecessors, const float* metric, int width, float* out,
                std::uint8_t* codes) {
    // Eight starts at a time in two independent halves, whose comparisons can overlap.
    constexpr int kHalves = 2;
    int i = 0;
    for (; i + 4 * kHalves <= width; i += 4 * kHalves) {
        std::array<Float4, kHalves> best;
        std::array<Int4, kHalves> code{};
        best.fill(Float4{kImpossible, kImpossible, kImpossible, kImpossible});
        for (const Predecessor& p : predecessors) {
            const Int4 pCode = {p.code, p.code, p.code, p.code};
            for (int h = 0; h < kHalves; ++h) {
                const Float4 candidate = Load4(p.scores + i + 4 * h) - p.penalty;
                // A lane comparison gives all bits set for true, so the two selects below choose
                // lane by lane.
                const Int4 better = candidate > best[h];
                best[h] = better ? candidate : best[h];
                code[h] = better ? pCode : code[h];
            }
        }
        for (int h = 0; h < kHalves; ++h) {
            const Float4 total = best[h] + Load4(metric + i + 4 * h);
            std::memcpy(out + i + 4 * h, &total, sizeof total);
            for (int j = 0; j < 4; ++j) {
                codes[i + 4 * h + j] = static_cast<std::uint8_t>(code[h][j]);
            }
        }
    }
    // Handles leftover positions one at a time: with width 13, the vector loop covers 0 to 7 and
    // this loop covers 8 to 12.
    for (; i < width; ++i) {
        float best = kImpossible;
        int code = 0;
        for (const Predecessor& p : predecessors) {
            const float candidate = p.scores[i] - p.penalty;
            if (candidate > best) {
                best = candidate;
                code = p.code;
            }
        }
        out[i] = best + metric[i];
        codes[i] = static_cast<std::uint8_t>(code);
    }
}

// BestEnding, BestCutPath and RunBackward read the arrays these two calls fill, so each new set of
// sums needs Run again before them.
void SequenceDetector::Run(const SlotSums& sums, const Timing& timing) {
    ScoreSlots(sums, timing);
    RunForward();
}

void SequenceDetector::ScoreSlots(const SlotSums& sums, const Timing& timing) {
    // Ranges of the start of each symbol on the grid, each step one symbol length plus or minus one grid point.
    lo_[0] = hi_[0] = 0;
    // Bounds come from the lengths of the values allowed for the previous symbol. If those span 10
    // to 14 grid points, lo_ grows by 9 and hi_ by 15 at this step.
    for (int k = 1; k < kSymbolCount; ++k) {
        int shortest = kGridLength[0];
        int longest = 0;
        for (int v = 0; v < kTones; ++v) {
            if (Allowed(k - 1, v)) {
                shortest = std::min(shortest, kGridLength[static_cast<std::size_t>(v)]);
                longest = std::max(longest, kGridLength[static_cast<std::size_t>(v)]);
            }
        }
        lo_[k] = lo_[k - 1] + shortest - 1;
        hi_[k] = hi_[k - 1] + longest + 1;
    }
    // offset_[k] is where symbol k's block begins: kTones rows, each as wide as its start range
    // plus kPad on both sides. offset_.back() is the size of forward_, back_, backward_ and
    // ahead_.
    offset_[0] = 0;
    for (int k = 0; k < kSymbolCount; ++k) {
        offset_[static_cast<std::size_t>(k + 1)] =
            offset_[static_cast<std::size_t>(k)] + static_cast<std::size_t>(kTones * (hi_[k] - lo_[k] + 1 + 2 * kPad));
    }

    // Slot metrics at every grid point up to the end of the longest frame and its closing tone.
    const std::int64_t windowEnd = sums.WindowEnd();
    // lastEnd is the latest grid point at which the last symbol can end, using kGridLength[0] and
    // one point of slack. gridEnd_ adds room for one closing-tone slot after it.
    const int lastEnd = hi_[kSymbolCount - 1] + kGridLength[0] + 1;
    gridEnd_ = lastEnd + kGridLength[1];
    // Every symbol length is a whole number of grid points, so the sample of each grid point, found once, is the
    // start of some slots and the end of others.
    gridSamples_.resize(static_cast<std::size_t>(lastEnd + kGridLength[0] + 1));
    for (std::size_t tau = 0; tau < gridSamples_.size(); ++tau) {
        gridSamples_[tau] = timing.SampleAt(static_cast<double>(tau * kGrid));
    }
    for (int v = 0; v < kTones; ++v) {
        auto& metric = metric_[static_cast<std::size_t>(v)];
        // Grid points left unscored stay kImpossible, so no path can use a slot past the window.
        metric.assign(static_cast<std::size_t>(gridEnd_ + 1), kImpossible);
        const int length = kGridLength[static_cast<std::size_t>(v)];
        // Tone 1 also scores the closing tone after the latest possible end.
        const int needed = v == 1 ? lastEnd : hi_[kSymbolCount - 1];
        for (int tau = 0; tau <= needed; ++tau) {
            const std::int64_t a = gridSamples_[static_cast<std::size_t>(tau)];
            const std::int64_t b = gridSamples_[static_cast<std::size_t>(tau + length)];
            // Stops at the first slot that ends past the window; later grid points keep
            // kImpossible.
            if (b > windowEnd) {
                break;
            }
            // Uses the level-free likelihood only when the level may drop and the slot starts
            // inside the sums' window; otherwise uses the ordinary slot likelihood.
            metric[static_cast<std::size_t>(tau)] =
                timing.levelMayDrop && a >= sums.WindowStart()
                    ? timing.LevelFreeLikelihood(sums.Energies(a, b), v, static_cast<double>(b - a))
                    : timing.SlotLikelihood(sums, v, a, b);
        }
    }
    // The closing tone after the last symbol, scored up to a common end so that every ending covers as much
    // signal; 312-sample pieces, as its phase is unrelated to the data's.
    const std::int64_t commonEnd = std::min(windowEnd, timing.SampleAt(static_cast<double>(lastEnd * kGrid + 312)));
    // tail_[e] is the closing tone's score for a frame whose last symbol ends at grid point e.
    // Ends already past commonEnd stay kImpossible.
    tail_.assign(static_cast<std::size_t>(lastEnd + 1), kImpossible);
    for (int e = lo_[kSymbolCount - 1] + kGridLength[1] - 1; e <= lastEnd; ++e) {
        if (timing.SampleAt(static_cast<double>(e * kGrid)) > commonEnd) {
            break;
        }
        float total = 0.0f;
        int piece = e;
        // Adds whole closing-tone slots from e while they end by commonEnd, then scores the
        // remainder as one shorter slot. With a tone-1 length of 4 grid points, e = 100 and
        // commonEnd at grid point 110, the pieces are 100 to 104, 104 to 108, and a partial 108 to
        // 110.
        while (timing.SampleAt(static_cast<double>((piece + kGridLength[1]) * kGrid)) <= commonEnd) {
            total += metric_[1][static_cast<std::size_t>(piece)];
            piece += kGridLength[1];
        }
        const std::int64_t a = timing.SampleAt(static_cast<double>(piece * kGrid));
        if (commonEnd > a) {
            total += timing.SlotLikelihood(sums, 1, a, commonEnd);
        }
        tail_[static_cast<std::size_t>(e)] = total;
    }
}

void SequenceDetector::RunForward() {
    // Every cell starts at kImpossible, padding included, so a predecessor read from outside its
    // range never beats the initial best in ChooseBest.
    forward_.assign(offset_.back(), kImpossible);
    back_.assign(offset_.back(), 0);
    for (int v = 0; v < kTones; ++v) {
        // The first symbol starts only at grid point 0, since lo_[0] = hi_[0] = 0.
        if (Allowed(0, v)) {
            forward_[Index(0, v, 0)] = metric_[static_cast<std::size_t>(v)][0];
        }
    }
    for (int k = 1; k < kSymbolCount; ++k) {
        for (int v = 0; v < kTones; ++v) {
            if (!Allowed(k, v)) {
                continue;
            }
            // The predecessors in the order they are compared (the first of equal scores wins): value u, then
            // slack. Each started at tau - length(u) - slack; the padding covers starts out of its range.
            std::array<Predecessor, 2 * 3> predecessors{};
            int count = 0;
            for (int u = 0; u < kTones; ++u) {
                // Consecutive symbols must differ in value, and the previous value must be allowed
                // at k - 1.
                if (u == v || !Allowed(k - 1, u)) {
                    continue;
                }
                // The code u * 3 + slack + 1 packs value and slack into one byte: u = 2 with slack
                // +1 gives 8, decoded as 8 / 3 = 2 and 8 % 3 - 1 = 1. The scores pointer is offset
                // so that scores[i] is the predecessor that started length(u) + slack points
                // before lo_[k] + i.
                for (int slack = -1; slack <= 1; ++slack) {
                    predecessors[static_cast<std::size_t>(count++)] = {
                        &forward_[Index(k - 1, u, lo_[k] - kGridLength[static_cast<std::size_t>(u)] - slack)],
                        slack == 0 ? 0.0f : kSlackPenalty, u * 3 + slack + 1};
                }
            }
            ChooseBest(std::span(predecessors).first(static_cast<std::size_t>(count)),
                       metric_[static_cast<std::size_t>(v)].data() + lo_[k], hi_[k] - lo_[k] + 1,
                       &forward_[Index(k, v, lo_[k])], &back_[Index(k, v, lo_[k])]);
        }
    }
}

// Adds the closing tone's score at each possible end of the last symbol to that symbol's forward
// score. On ties the lowest value wins, then the earliest start. Returns nothing when every total
// stays at kImpossible, as when the window ends before any closing tone can be scored.
std::optional<Ending> SequenceDetector::BestEnding() const {
    const int last = kSymbolCount - 1;
    Ending best{0, lo_[last], kImpossible};
    for (int v = 0; v < kTones; ++v) {
        for (int tau = lo_[last]; tau <= hi_[last]; ++tau) {
            const int end = tau + kGridLength[static_cast<std::size_t>(v)];
            if (end >= static_cast<int>(tail_.size())) {
                continue;
            }
            const float total = forward_[Index(last, v, tau)] + tail_[static_cast<std::size_t>(end)];
            if (total > best.score) {
                best = {v, tau, total};
            }
        }
    }
    if (!(best.score > kImpossible)) {
        return std::nullopt;
    }
    return best;
}

// backward_ at (k, v, tau) is the best score of everything after symbol k, given that it has value
// v and starts at tau; it excludes symbol k's own metric, which forward_ includes. Their sum is
// therefore the best whole-path score through that cell. ahead_ keeps the chosen next value and
// slack, coded as in back_.
void SequenceDetector::RunBackward() {
    backward_.assign(offset_.back(), kImpossible);
    ahead_.assign(offset_.back(), 0);
    const int last = kSymbolCount - 1;
    for (int v = 0; v < kTones; ++v) {
        for (int tau = lo_[last]; tau <= hi_[last]; ++tau) {
            const int end = tau + kGridLength[static_cast<std::size_t>(v)];
            // For the last symbol only the closing tone follows; an end beyond tail_ counts as
            // impossible.
            backward_[Index(last, v, tau)] =
                end < static_cast<int>(tail_.size()) ? tail_[static_cast<std::size_t>(end)] : kImpossible;
        }
    }
    for (int k = last - 1; k >= 0; --k) {
        for (int v = 0; v < kTones; ++v) {
            if (!Allowed(k, v)) {
                continue;
            }
            for (int w = 0; w < kTones; ++w) {
                if (w == v || !Allowed(k + 1, w)) {
                    continue;
                }
                for (int slack = -1; slack <= 1; ++slack) {
                    const float penalty = slack == 0 ? 0.0f : kSlackPenalty;
                    const auto code = static_cast<std::uint8_t>(w * 3 + slack + 1);
                    // The next symbol starts length(v) + slack points after this one, so the
                    // pointers are shifted by that amount for all starts in range at once.
                    const int shift = kGridLength[static_cast<std::size_t>(v)] + slack;
                    const float* metric =
                        &metric_[static_cast<std::size_t>(w)][static_cast<std::size_t>(lo_[k] + shift)];
                    const float* next = &backward_[Index(k + 1, w, lo_[k] + shift)];
                    float* out = &backward_[Index(k, v, lo_[k])];
                    std::uint8_t* pointer = &ahead_[Index(k, v, lo_[k])];
                    const int width = hi_[k] - lo_[k] + 1;
                    // The strict comparison keeps the first of equal candidates, ordered by w and
                    // then by slack.
                    for (int i = 0; i < width; ++i) {
                        const float candidate = metric[i] + next[i] - penalty;
                        const bool better = candidate > out[i];
                        out[i] = better ? candidate : out[i];
                        pointer[i] = better ? code : pointer[i];
                    }
                }
            }
        }
    }
}

// Needs both RunForward and RunBackward. Walks back from symbol k through back_ and forward
// through ahead_, so the path passes through (k, v, tau) and is best on each side of it. Code 5
// decodes to value 1 with slack +1: that neighbour lies its length plus 1 grid point away.
SymbolPath SequenceDetector::Backtrack(int k, int v, int tau) const {
    SymbolPath path{std::vector<std::uint8_t>(kSymbolCount, 0), std::vector<int>(kSymbolCount, 0)};
    auto& symbols = path.symbols;
    auto& starts = path.starts;
    int value = v;
    int start = tau;
    for (int j = k; j >= 0; --j) {
        symbols[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(value);
        starts[static_cast<std::size_t>(j)] = start;
        if (j == 0) {
            break;
        }
        const std::uint8_t code = back_[Index(j, value, start)];
        const int u = code / 3;
        const int slack = code % 3 - 1;
        start -= kGridLength[static_cast<std::size_t>(u)] + slack;
        value = u;
    }
    value = v;
    start = tau;
    for (int j = k; j + 1 < kSymbolCount; ++j) {
        const std::uint8_t code = ahead_[Index(j, value, start)];
        const int w = code / 3;
        const int slack = code % 3 - 1;
        start += kGridLength[static_cast<std::size_t>(value)] + slack;
        value = w;
        symbols[static_cast<std::size_t>(j + 1)] = static_cast<std::uint8_t>(value);
        starts[static_cast<std::size_t>(j + 1)] = start;
    }
    return path;
}

// `best` is the score of `decision`. Each margin is best minus the best forward_ + backward_
// through any other value at k, over all of its starts. firstDiff and lastDiff bound where the
// alternative's values or starts differ from the decision; symbol k always differs, so firstDiff
// <= k <= lastDiff.
std::vector<Alternative> SequenceDetector::Alternatives(const SymbolPath& decision, float best) const {
    // Soft decisions: the margin of every data symbol is the best path through another value at that position.
    std::vector<Alternative> alternatives;
    for (int k = kKnownSymbols; k < kSymbolCount; ++k) {
        float alternativeBest = kImpossible;
        int altV = -1;
        int altTau = 0;
        for (int v = 0; v < kTones; ++v) {
            if (v == decision.symbols[static_cast<std::size_t>(k)]) {
                continue;
            }
            for (int tau = lo_[k]; tau <= hi_[k]; ++tau) {
                const std::size_t i = Index(k, v, tau);
                const float total = forward_[i] + backward_[i];
                if (total > alternativeBest) {
                    alternativeBest = total;
                    altV = v;
                    altTau = tau;
                }
            }
        }
        // Skips positions where no other value has a finite path through k.
        if (altV < 0 || !(alternativeBest > kImpossible)) {
            continue;
        }
        Alternative alternative{best - alternativeBest, kSymbolCount, -1, Backtrack(k, altV, altTau)};
        for (int j = 0; j < kSymbolCount; ++j) {
            if (alternative.path.symbols[static_cast<std::size_t>(j)] !=
                    decision.symbols[static_cast<std::size_t>(j)] ||
                alternative.path.starts[static_cast<std::size_t>(j)] != decision.starts[static_cast<std::size_t>(j)]) {
                alternative.firstDiff = std::min(alternative.firstDiff, j);
                alternative.lastDiff = j;
            }
        }
        alternatives.push_back(std::move(alternative));
    }
    return alternatives;
}

std::optional<SequenceDetector::CutPath> SequenceDetector::BestCutPath(const SlotSums& sums,
                                                                       const Timing& timing) const {
    // Paths that end at different symbols cover different lengths of signal; each is scored up to the end of
    // the stream, the rest after its last whole symbol as the start of one more symbol. Otherwise the path of
    // the shortest symbols, which fits the most of them in, would always win.
    const std::int64_t windowEnd = sums.WindowEnd();
    // streamEnd is the grid point of the window's end, rounded down.
    const int streamEnd =
        static_cast<int>(std::floor(static_cast<double>(windowEnd - timing.dataStart) * timing.ratio / kGrid));
    int last = -1;
    int bestV = 0;
    int bestTau = 0;
    float best = kImpossible;
    for (int k = 0; k < kSymbolCount; ++k) {
        for (int v = 0; v < kTones; ++v) {
            for (int tau = lo_[k]; tau <= hi_[k]; ++tau) {
                const float value = forward_[Index(k, v, tau)];
                const int end = tau + kGridLength[static_cast<std::size_t>(v)];
                // Keeps only cells whose symbol ends at or before streamEnd and less than
                // kGridLength[0] points before it. With kGridLength[0] = 20 and streamEnd = 500,
                // an end at 495 counts and one at 470 does not.
                if (!(value > kImpossible) || end > streamEnd || streamEnd - end >= kGridLength[0]) {
                    continue;
                }
                float rest = 0.0f;
                // A symbol ending exactly at streamEnd leaves nothing to score. Otherwise the
                // leftover samples score as the start of a next symbol of whichever other value
                // fits them best.
                if (end < streamEnd) {
                    rest = kImpossible;
                    for (int w = 0; w < kTones; ++w) {
                        if (w != v) {
                            rest = std::max(
                                rest, timing.SlotLikelihood(sums, w, timing.SampleAt(static_cast<double>(end * kGrid)),
                                                            windowEnd));
                        }
                    }
                }
                if (value + rest > best) {
                    best = value + rest;
                    last = k;
                    bestV = v;
                    bestTau = tau;
                }
            }
        }
    }
    // A best path with fewer than kKnownSymbols whole symbols gives nothing. Otherwise the count
    // is last + 1, and symbols past it stay 0.
    if (last < kKnownSymbols - 1) {
        return std::nullopt;
    }
    CutPath path{last + 1, std::vector<std::uint8_t>(kSymbolCount, 0)};
    int value = bestV;
    int start = bestTau;
    for (int j = last; j >= 0; --j) {
        path.symbols[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(value);
        if (j == 0) {
            break;
        }
        const std::uint8_t code = back_[Index(j, value, start)];
        start -= kGridLength[static_cast<std::size_t>(code / 3)] + code % 3 - 1;
        value = code / 3;
    }
    return path;
}

// Needs a start for every symbol, as Backtrack gives.
double EstimateEsN0(const SlotSums& sums, const Timing& timing, const SymbolPath& path) {
    // Noise from the slot of the tone that neither the symbol nor its neighbours use; signal from the symbol's own.
    const auto& symbols = path.symbols;
    const auto& taus = path.starts;
    std::array<double, kTones> noise{};
    std::array<int, kTones> noiseCount{};
    for (int k = 1; k + 1 < kSymbolCount; ++k) {
        const int before = symbols[static_cast<std::size_t>(k - 1)];
        const int after = symbols[static_cast<std::size_t>(k + 1)];
        const int v = symbols[static_cast<std::size_t>(k)];
        if (before != after) {
            continue;
        }
        // Three values summing to 3 leave this as the unused one: before = after = 0 with v = 2
        // gives u = 1. Only symbols whose two neighbours share a value have such a free tone.
        const int u = 3 - before - v;
        const std::int64_t a = timing.SampleAt(taus[static_cast<std::size_t>(k)] * kGrid);
        const std::int64_t b = timing.SampleAt(taus[static_cast<std::size_t>(k)] * kGrid +
                                               kToneSymbols[static_cast<std::size_t>(v)].samples);
        noise[static_cast<std::size_t>(u)] += sums.Energy(u, a, b) / static_cast<double>(b - a);
        noiseCount[static_cast<std::size_t>(u)] += 1;
    }
    double total = 0.0;
    for (int k = 0; k < kSymbolCount; ++k) {
        const int v = symbols[static_cast<std::size_t>(k)];
        // A tone's measured noise per sample is used only with at least four measurements;
        // otherwise the timing's noise for that tone is used.
        const double n = noiseCount[static_cast<std::size_t>(v)] >= 4
                             ? noise[static_cast<std::size_t>(v)] / noiseCount[static_cast<std::size_t>(v)]
                             : timing.noise[static_cast<std::size_t>(v)];
        const std::int64_t a = timing.SampleAt(taus[static_cast<std::size_t>(k)] * kGrid);
        const std::int64_t b = timing.SampleAt(taus[static_cast<std::size_t>(k)] * kGrid +
                                               kToneSymbols[static_cast<std::size_t>(v)].samples);
        const double length = static_cast<double>(b - a);
        // Adds the energy above the noise expected over the symbol's length, divided by n times
        // the squared length and scaled. A symbol weaker than its noise adds a negative amount.
        total += (sums.Energy(v, a, b) - n * length) / (n * length * length) * 325.0 * timing.scale;
    }
    // Floors the mean at 1e-3, so the result never falls below -30 dB.
    return 10.0 * std::log10(std::max(total / kSymbolCount, 1e-3));
}

} // namespace velmar::receiver
