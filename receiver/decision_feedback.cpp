// Decisions with feedback: a room's channel learnt from the known start on, each symbol decided with what the
// decided past adds taken away.
#include "echo_canceller.hpp"
#include "input_filter.hpp"
#include "linear_solvers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmar::receiver {

namespace {

// A part of the sent signal alone at the echo canceller's baseband: values from received index `first` on. The
// filters are linear, so the rebuilt signal is the sum of its pieces.
struct Piece {
    std::int64_t first = 0;
    std::vector<Complex> values;
};

// One tone from absolute sample `from` (fractional) up to `to`, at the sender's phase `phase` there and `increment`
// radians per received sample, generated from sample `begin` on (the preamble's part before the history is left
// out), through the input filter with its ringing, mixed down and decimated.
Piece BuildPiece(double from, double to, double begin, double phase, double increment, double omega,
                 std::int64_t windowStart) {
    constexpr int kRing = 256; // samples of the input filter's ringing after the tone stops
    const auto t0 = static_cast<std::int64_t>(std::ceil(std::max(from, begin)));
    const auto t1 = static_cast<std::int64_t>(std::ceil(to));
    const std::int64_t end = t1 + kRing;
    InputFilter filterRe;
    InputFilter filterIm;
    std::vector<Complex> mixed(static_cast<std::size_t>(end - t0));
    for (std::int64_t t = t0; t < end; ++t) {
        Complex value = 0.0;
        if (t < t1) {
            value = std::polar(1.0, phase + increment * (static_cast<double>(t) - from + 1.0));
        }
        const Complex filtered(filterRe.Step(static_cast<float>(value.real())),
                               filterIm.Step(static_cast<float>(value.imag())));
        mixed[static_cast<std::size_t>(t - t0)] =
            filtered * std::polar(1.0, -omega * static_cast<double>(t - windowStart));
    }
    const auto& lowPass = EchoLowPass();
    const std::int64_t a = t0 - windowStart;
    const std::int64_t b = end - windowStart;
    Piece piece;
    piece.first = a - kEchoFilterHalf >= 0 ? (a - kEchoFilterHalf + kEchoDecimation - 1) / kEchoDecimation
                                           : -((kEchoFilterHalf - a) / kEchoDecimation);
    const std::int64_t last = (b - 1 + kEchoFilterHalf) >= 0 ? (b - 1 + kEchoFilterHalf) / kEchoDecimation : -1;
    for (std::int64_t n = piece.first; n <= last; ++n) {
        const std::int64_t centre = n * kEchoDecimation;
        Complex sum = 0.0;
        for (std::int64_t i = std::max(centre - kEchoFilterHalf, a); i <= std::min(centre + kEchoFilterHalf, b - 1);
             ++i) {
            sum += lowPass[static_cast<std::size_t>(i - centre + kEchoFilterHalf)] *
                   mixed[static_cast<std::size_t>(i - a)];
        }
        piece.values.push_back(sum);
    }
    return piece;
}

// The first received index that a piece starting at absolute sample `start` reaches.
std::int64_t FirstReached(double start, std::int64_t windowStart) {
    const std::int64_t a = static_cast<std::int64_t>(std::ceil(start)) - windowStart - kEchoFilterHalf;
    return a >= 0 ? (a + kEchoDecimation - 1) / kEchoDecimation : -((-a) / kEchoDecimation);
}

} // namespace

// A beam of sequences over the symbols after the known start. Every sequence holds the rebuilt signal of its
// decisions (the preamble and the known start first) and the sums of its fit; the channel (all taps, from 8 ms before
// the main path to 250 ms after it) is learnt again before every symbol from the best sequence's sums over the
// received values its decisions fix. Each allowed value of the next symbol is scored by what is left, over the
// shortest symbol's length from its start, of the received values once the channel's response to the decided past
// and to that value is taken away; the timeline may move by a step there, at a cost. The best kRoomSurvivors go on.
std::optional<FeedbackDecision> EchoCanceller::DecideWithFeedback(const Timing& timing) const {
    const std::size_t count = received_.size();
    constexpr std::size_t kHistory = kRoomTaps;
    constexpr std::size_t kShift = kHistory + kEchoLead;
    const auto ws = windowStart_;
    const auto t0 = static_cast<double>(timing.dataStart);
    // The data must start inside the window, after its first values that the filter's reach spoils.
    if (timing.dataStart < ws || FirstReached(t0, ws) >= static_cast<std::int64_t>(count)) {
        return std::nullopt;
    }
    // One sequence of decisions kept: the signal it says was sent, its fit's sums and how far it got.
    struct Survivor {
        std::vector<Complex> sent; // index n + kHistory: received index n
        NormalEquations normal;
        std::size_t fitted = 0; // received values summed so far
        double nominal = 0.0;   // the next symbol's nominal offset from the data start
        double phase = 0.0;     // the sender's phase there
        double shift = 0.0;     // received samples by which the timeline has moved (the clock's error)
        double cost = 0.0;
        FeedbackDecision decision;
    };
    const auto add = [&](std::vector<Complex>& sent, const Piece& piece) {
        for (std::size_t i = 0; i < piece.values.size(); ++i) {
            const std::int64_t j = piece.first + static_cast<std::int64_t>(i) + static_cast<std::int64_t>(kHistory);
            if (j >= 0 && j < static_cast<std::int64_t>(sent.size())) {
                sent[static_cast<std::size_t>(j)] += piece.values[i];
            }
        }
    };
    const auto symbolPiece = [&](const Survivor& path, std::uint8_t v, double shift) {
        const double start = t0 + path.nominal * timing.scale + shift;
        const ToneSymbol& tone = kToneSymbols[v];
        return BuildPiece(start, start + tone.samples * timing.scale, start, path.phase, tone.increment * timing.ratio,
                          omega_, ws);
    };
    const auto append = [&](Survivor& path, std::uint8_t v, const Piece& piece, int k) {
        add(path.sent, piece);
        path.decision.symbols[static_cast<std::size_t>(k)] = v;
        path.decision.starts[static_cast<std::size_t>(k)] =
            static_cast<int>(std::lround((path.nominal + path.shift * timing.ratio) / kGrid));
        path.nominal += kToneSymbols[v].samples;
        path.phase += kToneSymbols[v].samples * kToneSymbols[v].increment;
    };
    const auto fitStart = static_cast<std::size_t>(kEchoFilterHalf / kEchoDecimation + 1);
    Survivor first{std::vector<Complex>(count + kHistory + kEchoLead + 64, 0.0),
                   NormalEquations{std::vector<Complex>(kRoomTaps, 0.0), std::vector<Complex>(kRoomTaps, 0.0)},
                   fitStart,
                   0.0,
                   kPreambleSamples * kToneSymbols[kPreambleSymbol].increment,
                   0.0,
                   0.0,
                   {}};
    first.decision.starts.resize(kSymbolCount);
    const double historyBegin = static_cast<double>(ws) - static_cast<double>(kHistory * kEchoDecimation);
    add(first.sent, BuildPiece(t0 - kPreambleSamples * timing.scale, t0, historyBegin, 0.0,
                               kToneSymbols[kPreambleSymbol].increment * timing.ratio, omega_, ws));
    const std::array<std::uint8_t, kKnownSymbols>& known = KnownSymbols();
    for (int k = 0; k < kKnownSymbols; ++k) {
        const std::uint8_t v = known[static_cast<std::size_t>(k)];
        append(first, v, symbolPiece(first, v, 0.0), k);
    }
    std::vector<Survivor> survivors{std::move(first)};
    std::vector<Complex> channel;
    double noise = 0.0; // per baseband value
    const auto window = static_cast<std::int64_t>(std::floor(kToneSymbols[1].samples * timing.scale / kEchoDecimation));
    for (int k = kKnownSymbols; k < kSymbolCount; ++k) {
        // Each survivor's sums take in what its decisions have fixed; the channel is learnt from the best one.
        for (Survivor& path : survivors) {
            const std::int64_t fitEnd = std::min<std::int64_t>(
                FirstReached(t0 + path.nominal * timing.scale + path.shift, ws) - static_cast<std::int64_t>(kEchoLead),
                static_cast<std::int64_t>(count));
            if (fitEnd > static_cast<std::int64_t>(path.fitted)) {
                Accumulate(path.normal, received_, path.sent, kShift, path.fitted, static_cast<std::size_t>(fitEnd));
                path.fitted = static_cast<std::size_t>(fitEnd);
            }
        }
        if (!SolveNormal(survivors.front().normal, kEchoRidge, channel)) {
            return std::nullopt;
        }
        if (k == kKnownSymbols) {
            // What the channel leaves of the known start: over its last 200 values the noise a step of the timeline
            // is weighed against; over all of it, whether the known start is there at all.
            const Survivor& path = survivors.front();
            const std::size_t to = path.fitted;
            const std::size_t from = std::max(fitStart, to - std::min<std::size_t>(to, 200));
            const auto knownFrom = static_cast<std::size_t>(std::max<std::int64_t>(
                FirstReached(t0, ws) + static_cast<std::int64_t>(kEchoLead), static_cast<std::int64_t>(fitStart)));
            double sum = 0.0;
            double left = 0.0; // over the whole known start, against its received energy
            double energy = 0.0;
            for (std::size_t n = std::min(from, knownFrom); n < to; ++n) {
                Complex predicted = 0.0;
                for (std::size_t m = 0; m < kRoomTaps; ++m) {
                    predicted += channel[m] * path.sent[n + kShift - m];
                }
                const double residual = std::norm(received_[n] - predicted);
                sum += n >= from ? residual : 0.0;
                if (n >= knownFrom) {
                    left += residual;
                    energy += std::norm(received_[n]);
                }
            }
            noise = to > from ? sum / static_cast<double>(to - from) : 0.0;
            // A known start that the channel learnt from it leaves largely unexplained is not there (a transmission
            // of another frame, or a data start far off): nothing to decide.
            if (!(left <= kRoomKnownStartLeft * energy)) {
                return std::nullopt;
            }
        }
        struct Child {
            std::size_t parent;
            std::uint8_t value;
            double cost;
            Piece piece;
            double step;
        };
        std::vector<Child> children;
        for (std::size_t p = 0; p < survivors.size(); ++p) {
            const Survivor& path = survivors[p];
            const std::int64_t reached = FirstReached(t0 + path.nominal * timing.scale + path.shift, ws);
            const std::int64_t from = std::max<std::int64_t>(reached, 0);
            const std::int64_t to = std::min<std::int64_t>(reached + window, static_cast<std::int64_t>(count));
            if (to <= from) {
                return std::nullopt;
            }
            std::vector<Complex> base(static_cast<std::size_t>(to - from));
            for (std::int64_t n = from; n < to; ++n) {
                Complex sum = 0.0;
                const std::size_t j = static_cast<std::size_t>(n) + kShift;
                for (std::size_t m = 0; m < kRoomTaps; ++m) {
                    sum += channel[m] * path.sent[j - m];
                }
                base[static_cast<std::size_t>(n - from)] = received_[static_cast<std::size_t>(n)] - sum;
            }
            const std::uint8_t previous = path.decision.symbols[static_cast<std::size_t>(k - 1)];
            for (std::uint8_t v = 0; v < kTones; ++v) {
                if (v == previous) {
                    continue;
                }
                // The value at the timeline as it stands and moved by a step each way, at a cost.
                Child best{p, v, std::numeric_limits<double>::infinity(), {}, 0.0};
                for (const double step : {0.0, -kRoomTimingStep, kRoomTimingStep}) {
                    Piece piece = symbolPiece(path, v, path.shift + step);
                    double cost = step == 0.0 ? 0.0 : kSlackPenalty * noise;
                    for (std::int64_t n = from; n < to; ++n) {
                        Complex sum = 0.0;
                        // sent index n + kShift - m holds piece value i = n + kEchoLead - m - piece.first
                        for (std::int64_t i = 0; i < static_cast<std::int64_t>(piece.values.size()); ++i) {
                            const std::int64_t m = n + static_cast<std::int64_t>(kEchoLead) - piece.first - i;
                            if (m < 0) {
                                break;
                            }
                            if (m < static_cast<std::int64_t>(kRoomTaps)) {
                                sum += channel[static_cast<std::size_t>(m)] * piece.values[static_cast<std::size_t>(i)];
                            }
                        }
                        cost += std::norm(base[static_cast<std::size_t>(n - from)] - sum);
                    }
                    if (path.cost + cost < best.cost) {
                        best = Child{p, v, path.cost + cost, std::move(piece), step};
                    }
                }
                children.push_back(std::move(best));
            }
        }
        std::sort(children.begin(), children.end(), [](const Child& x, const Child& y) { return x.cost < y.cost; });
        children.resize(std::min(children.size(), kRoomSurvivors));
        std::vector<Survivor> next;
        next.reserve(children.size());
        for (Child& child : children) {
            Survivor path = survivors[child.parent];
            path.cost = child.cost;
            path.shift += child.step;
            append(path, child.value, child.piece, k);
            next.push_back(std::move(path));
        }
        survivors = std::move(next);
    }
    return survivors.front().decision;
}

} // namespace velmar::receiver
