// Timing: clock rate, data start, noise and amplitudes.
#include "timing.hpp"

#include "frame_fields.hpp"

#include <algorithm>
#include <limits>
#include <numbers>
#include <vector>

namespace velmar::receiver {

namespace {

// Energy of each tone over the preamble's steady part, in chunks of one 615 Hz symbol.
struct PreambleLevels {
    std::array<double, kTones> energy{};
    int chunks = 0;
    std::int64_t chunk = 0; // samples
};

PreambleLevels MeasurePreamble(const SlotSums& sums, std::int64_t preambleA, std::int64_t preambleB, double scale) {
    PreambleLevels levels;
    levels.chunk = static_cast<std::int64_t>(Round(312.0 * scale));
    for (std::int64_t a = preambleA; a + levels.chunk <= preambleB; a += levels.chunk, ++levels.chunks) {
        for (int v = 0; v < kTones; ++v) {
            levels.energy[static_cast<std::size_t>(v)] += sums.Energy(v, a, a + levels.chunk);
        }
    }
    return levels;
}

// Nominal offsets from the data start of the known start's slots, preceded by one of the preamble's tone.
using KnownBounds = std::array<double, kKnownSymbols + 2>;

KnownBounds MakeKnownBounds() {
    KnownBounds bounds{};
    bounds[0] = -312.0;
    bounds[1] = 0.0;
    for (int k = 0; k < kKnownSymbols; ++k) {
        bounds[static_cast<std::size_t>(k + 2)] =
            bounds[static_cast<std::size_t>(k + 1)] + kToneSymbols[KnownSymbols()[static_cast<std::size_t>(k)]].samples;
    }
    return bounds;
}

// The data start where the known symbols, preceded by the preamble tone, match best: every 8th sample of the
// search range, then every sample around the best. Nothing when the range is empty.
std::optional<std::int64_t> FindDataStart(const SlotSums& sums, const Timing& timing, const KnownBounds& bounds,
                                          std::int64_t preambleEnd, std::int64_t preambleB) {
    const auto& known = KnownSymbols();
    const double scale = timing.scale;
    auto score = [&](std::int64_t start) {
        double total = 0.0;
        for (int k = -1; k < kKnownSymbols; ++k) {
            const int v = k < 0 ? kPreambleSymbol : known[static_cast<std::size_t>(k)];
            const std::int64_t a = start + Round(bounds[static_cast<std::size_t>(k + 1)] * scale);
            const std::int64_t b = start + Round(bounds[static_cast<std::size_t>(k + 2)] * scale);
            const double length = static_cast<double>(b - a);
            for (int u = 0; u < kTones; ++u) {
                const double level =
                    std::sqrt(sums.Energy(u, a, b) / (timing.noise[static_cast<std::size_t>(u)] * length));
                total += u == v ? level : -0.5 * level;
            }
        }
        return total;
    };
    const std::int64_t earliest =
        std::max(preambleEnd - kSearchBefore, preambleB + static_cast<std::int64_t>(Round(312.0 * scale)));
    const std::int64_t latest = std::min(preambleEnd + kSearchAfter,
                                         sums.WindowEnd() - static_cast<std::int64_t>(Round(bounds.back() * scale)));
    if (latest < earliest) {
        return std::nullopt;
    }
    double best = -std::numeric_limits<double>::infinity();
    std::int64_t bestStart = earliest;
    for (std::int64_t start = earliest; start <= latest; start += 8) {
        const double value = score(start);
        if (value > best) {
            best = value;
            bestStart = start;
        }
    }
    const std::int64_t coarse = bestStart;
    for (std::int64_t start = std::max(earliest, coarse - 8); start <= std::min(latest, coarse + 8); ++start) {
        const double value = score(start);
        if (value > best) {
            best = value;
            bestStart = start;
        }
    }
    return bestStart;
}

// What the known start's slots hold at the data start found.
struct KnownStart {
    int matches = 0;                      // symbols whose tone stands out most against each tone's noise
    int plainMatches = 0;                 // symbols whose tone has the most energy
    std::array<double, kTones> present{}; // sums of each tone's squared amplitude over its symbols
    std::array<int, kTones> presentCount{};
    // Tone 1's energy per sample in the slots where neither the symbol nor its neighbours use it.
    std::vector<double> noise1;
    std::array<std::array<double, kTones>, kKnownSymbols> energies{};
    std::array<double, kKnownSymbols> lengths{};
};

KnownStart MeasureKnownStart(const SlotSums& sums, const Timing& timing, const KnownBounds& bounds) {
    const auto& known = KnownSymbols();
    const auto& noise = timing.noise;
    KnownStart start;
    for (int k = 0; k < kKnownSymbols; ++k) {
        const std::int64_t a = timing.SampleAt(bounds[static_cast<std::size_t>(k + 1)]);
        const std::int64_t b = timing.SampleAt(bounds[static_cast<std::size_t>(k + 2)]);
        const int v = known[static_cast<std::size_t>(k)];
        auto& energies = start.energies[static_cast<std::size_t>(k)];
        start.lengths[static_cast<std::size_t>(k)] = static_cast<double>(b - a);
        // The symbol's tone must stand out, either against each tone's noise (a tilted channel) or in plain
        // energy (a channel whose echoes, not noise, fill the other tones' slots).
        double strongestOther = 0.0;
        double strongestOtherEnergy = 0.0;
        for (int u = 0; u < kTones; ++u) {
            const double energy = sums.Energy(u, a, b);
            energies[static_cast<std::size_t>(u)] = energy;
            if (u != v) {
                strongestOther = std::max(strongestOther,
                                          energy / (noise[static_cast<std::size_t>(u)] * static_cast<double>(b - a)));
                strongestOtherEnergy = std::max(strongestOtherEnergy, energy);
            }
        }
        const double own = energies[static_cast<std::size_t>(v)];
        start.matches +=
            own / (noise[static_cast<std::size_t>(v)] * static_cast<double>(b - a)) > strongestOther ? 1 : 0;
        start.plainMatches += own > strongestOtherEnergy ? 1 : 0;
        const double length = static_cast<double>(b - a);
        start.present[static_cast<std::size_t>(v)] +=
            4.0 * (energies[static_cast<std::size_t>(v)] - noise[static_cast<std::size_t>(v)] * length) /
            (length * length);
        start.presentCount[static_cast<std::size_t>(v)] += 1;
        const int before = k == 0 ? kPreambleSymbol : known[static_cast<std::size_t>(k - 1)];
        const int after = k + 1 < kKnownSymbols ? known[static_cast<std::size_t>(k + 1)] : -1;
        if (v != 1 && before != 1 && after != 1) {
            start.noise1.push_back(energies[1] / static_cast<double>(b - a));
        }
    }
    return start;
}

// Tone 1's noise from the known start's slots that do not use it. The first known symbols also hold the
// preamble's echoes, which are not noise: values far above the median are left out (white noise gives one
// beyond 8 times the median in about 250). Echoes of the data (of tone 1 two or three symbols earlier) can fill
// these slots as well; noise that the channel tilts is at 615 Hz no stronger than at both 470 and 889 Hz,
// measured in the preamble.
double NoiseOfTone1(const std::vector<double>& noise1, const std::array<double, kTones>& noise) {
    std::vector<double> sorted = noise1;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double limit = 8.0 * sorted[sorted.size() / 2];
    double sum = 0.0;
    int count = 0;
    for (const double value : noise1) {
        if (value <= limit) {
            sum += value;
            ++count;
        }
    }
    return std::min(sum / std::max(count, 1), kNoise1Cap * std::max(noise[0], noise[2]));
}

} // namespace

const std::array<std::uint8_t, kKnownSymbols>& KnownSymbols() {
    static const std::array<std::uint8_t, kKnownSymbols> known = [] {
        Frame start{};
        start[0] = 1;
        start[1] = 2;
        const auto symbols = FrameSymbols(start);
        std::array<std::uint8_t, kKnownSymbols> first{};
        std::copy_n(symbols.begin(), kKnownSymbols, first.begin());
        return first;
    }();
    return known;
}

double EstimateRate(std::span<const float> samples, std::int64_t first, std::int64_t a, std::int64_t b) {
    // Phase turn between 200-sample sums of the preamble at growing lags: each lag refines the frequency within
    // the ambiguity that the previous one leaves. Sums of silence weigh nothing.
    constexpr int kLength = 200;
    const double nominal = kToneSymbols[kPreambleSymbol].frequency;
    const Complex step = std::polar(1.0, -2.0 * std::numbers::pi * nominal / kRate);
    std::vector<Complex> sums;
    Complex phasor = 1.0;
    for (std::int64_t start = a; start + kLength <= b; start += kLength) {
        Complex sum = 0.0;
        for (int i = 0; i < kLength; ++i) {
            sum += static_cast<double>(samples[static_cast<std::size_t>(start + i - first)]) * phasor;
            phasor *= step;
        }
        phasor /= std::abs(phasor);
        sums.push_back(sum);
    }
    double offset = 0.0; // Hz
    for (const std::size_t lag : {1, 4, 16, 48}) {
        if (sums.size() < 2 * lag) {
            break;
        }
        Complex turn = 0.0;
        for (std::size_t j = lag; j < sums.size(); ++j) {
            turn += sums[j] * std::conj(sums[j - lag]);
        }
        const double seconds = static_cast<double>(lag * kLength) / kRate;
        turn *= std::polar(1.0, -2.0 * std::numbers::pi * offset * seconds);
        offset += std::arg(turn) / (2.0 * std::numbers::pi * seconds);
    }
    const double ratio = (nominal + offset) / nominal;
    return std::isfinite(ratio) ? std::clamp(ratio, 0.96, 1.04) : 1.0;
}

bool DataTonesFollow(const SlotSums& sums, std::int64_t preambleA, std::int64_t preambleB, std::int64_t from,
                     std::int64_t to, double scale) {
    const PreambleLevels before = MeasurePreamble(sums, preambleA, preambleB, scale);
    const PreambleLevels after = MeasurePreamble(sums, from, to, scale);
    if (before.chunks == 0 || after.chunks == 0) {
        return true;
    }
    const auto perSample = [](const PreambleLevels& levels) {
        return (levels.energy[0] + levels.energy[2]) / static_cast<double>(levels.chunks * levels.chunk);
    };
    return perSample(after) > kDataTonesRise * perSample(before);
}

namespace {

// A timing measured at a data start, with how well its known start matched.
struct MeasuredTiming {
    Timing timing;
    int matched = 0;      // known symbols that are the strongest of their slots, against noise or in plain energy
    double syncSnr = 0.0; // their mean signal-to-noise ratio
};

// The timing at `dataStart`, or where the known start matches best around `preambleEnd` when that is not given:
// noise and amplitudes from the preamble's steady part [preambleA, preambleB) and the known start. Nothing when the
// preamble is too short, the search range empty or no tone there.
std::optional<MeasuredTiming> MeasureTiming(const SlotSums& sums, std::int64_t preambleEnd, std::int64_t preambleA,
                                            std::int64_t preambleB, double ratio,
                                            std::optional<std::int64_t> dataStart) {
    MeasuredTiming measured;
    Timing& timing = measured.timing;
    timing.ratio = ratio;
    timing.scale = 1.0 / ratio;
    // Noise in the slots of tones 0 and 2 and the amplitude of tone 1 from the preamble.
    const PreambleLevels preamble = MeasurePreamble(sums, preambleA, preambleB, timing.scale);
    if (preamble.chunks < 4) {
        return std::nullopt;
    }
    auto& noise = timing.noise;
    const double perChunk = static_cast<double>(preamble.chunks) * static_cast<double>(preamble.chunk);
    noise[0] = preamble.energy[0] / perChunk;
    noise[2] = preamble.energy[2] / perChunk;
    noise[1] = 0.5 * (noise[0] + noise[2]);

    // Timing: the known symbols of bytes 01 02, preceded by the preamble tone, matched at every candidate start.
    const KnownBounds bounds = MakeKnownBounds();
    if (!dataStart) {
        dataStart = FindDataStart(sums, timing, bounds, preambleEnd, preambleB);
        if (!dataStart) {
            return std::nullopt;
        }
    }
    timing.dataStart = *dataStart;
    // The known symbols must be there; they also give the amplitudes of tones 0 and 2 and the noise of tone 1.
    const KnownStart start = MeasureKnownStart(sums, timing, bounds);
    if (!start.noise1.empty()) {
        noise[1] = NoiseOfTone1(start.noise1, noise);
    }
    std::array<double, kTones> amplitude{}; // received peak amplitude of each tone
    amplitude[1] = 2.0 *
                   std::sqrt(std::max(
                       preamble.energy[1] / preamble.chunks - noise[1] * static_cast<double>(preamble.chunk), 0.0)) /
                   static_cast<double>(preamble.chunk);
    // The preamble's steady tone holds its echoes added in one fixed phase, which can lift it far above what a
    // data symbol's tone keeps; then the two known symbols of tone 1 tell its amplitude better.
    const double knownAmplitude1 = std::sqrt(std::max(start.present[1] / std::max(start.presentCount[1], 1), 0.0));
    if (amplitude[1] > kEchoPreambleLift * knownAmplitude1) {
        amplitude[1] = knownAmplitude1;
    }
    for (int v : {0, 2}) {
        const auto count = static_cast<double>(start.presentCount[static_cast<std::size_t>(v)]);
        amplitude[static_cast<std::size_t>(v)] =
            std::sqrt(std::max(start.present[static_cast<std::size_t>(v)] / count, 0.0));
    }
    // Floors keep the metric finite on a clean digital signal and on a tone the channel nearly removed.
    const double strongest = std::max({amplitude[0], amplitude[1], amplitude[2]});
    if (!(strongest > 0.0) || !std::isfinite(strongest)) {
        return std::nullopt;
    }
    double syncSnr = 0.0;
    for (int k = 0; k < kKnownSymbols; ++k) {
        const int v = KnownSymbols()[static_cast<std::size_t>(k)];
        const double noiseEnergy = noise[static_cast<std::size_t>(v)] * start.lengths[static_cast<std::size_t>(k)];
        syncSnr +=
            (start.energies[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] - noiseEnergy) / noiseEnergy;
    }
    syncSnr /= kKnownSymbols;
    measured.matched = std::max(start.matches, start.plainMatches);
    measured.syncSnr = syncSnr;
    for (std::size_t v = 0; v < kTones; ++v) {
        amplitude[v] = std::max(amplitude[v], 0.1 * strongest);
        noise[v] = std::max(noise[v], 1e-4 * strongest * strongest);
        timing.c1[v] = amplitude[v] / noise[v];
        timing.c2[v] = amplitude[v] * amplitude[v] / (4.0 * noise[v]);
        timing.inverseNoise[v] = 1.0 / noise[v];
    }
    return measured;
}

} // namespace

std::optional<Timing> AcquireTiming(const SlotSums& sums, std::int64_t preambleEnd, std::int64_t preambleA,
                                    std::int64_t preambleB, double ratio, KnownStartNeeded needed) {
    std::optional<MeasuredTiming> measured =
        MeasureTiming(sums, preambleEnd, preambleA, preambleB, ratio, std::nullopt);
    if (!measured) {
        return std::nullopt;
    }
    // Strong echoes of the symbols one and two before (alternating 0 and 2 in the known start) can weaken a
    // known symbol below its neighbours' echoes; such a start is followed only to a good check code.
    Timing& timing = measured->timing;
    timing.uncertainStart = measured->matched < kSyncMinMatches;
    timing.fewKnownMatches = measured->matched < kSyncEchoMatches;
    if (measured->matched < (needed == KnownStartNeeded::kRoomFew ? kSyncRoomMatches : kSyncEchoMatches) ||
        !(measured->syncSnr >= kSyncMinSnr)) {
        return std::nullopt;
    }
    return timing;
}

std::optional<Timing> TimingAtStart(const SlotSums& sums, std::int64_t dataStart, std::int64_t preambleA,
                                    std::int64_t preambleB, double ratio) {
    std::optional<MeasuredTiming> measured = MeasureTiming(sums, dataStart, preambleA, preambleB, ratio, dataStart);
    if (!measured) {
        return std::nullopt;
    }
    measured->timing.uncertainStart = true;
    measured->timing.fewKnownMatches = true;
    return measured->timing;
}

std::optional<std::int64_t> FindPreambleOnset(std::span<const float> samples, std::int64_t first, std::int64_t runStart,
                                              double ratio) {
    const std::int64_t from = std::max(first, runStart - kOnsetSearchBefore);
    const std::int64_t to = runStart + kOnsetSearchAfter;
    if (to > first + static_cast<std::int64_t>(samples.size()) || to - from < 4 * kOnsetQuietChunks * kOnsetChunk) {
        return std::nullopt;
    }
    // The preamble's tone in chunks: mixed down and summed, the chunk's energy.
    const Complex step =
        std::polar(1.0, -2.0 * std::numbers::pi * kToneSymbols[kPreambleSymbol].frequency * ratio / kRate);
    std::vector<double> energy;
    energy.reserve(static_cast<std::size_t>((to - from) / kOnsetChunk));
    Complex phasor = 1.0;
    for (std::int64_t a = from; a + kOnsetChunk <= to; a += kOnsetChunk) {
        Complex sum = 0.0;
        for (std::int64_t t = a; t < a + kOnsetChunk; ++t) {
            sum += static_cast<double>(samples[static_cast<std::size_t>(t - first)]) * phasor;
            phasor *= step;
        }
        phasor /= std::abs(phasor);
        energy.push_back(std::norm(sum));
    }
    // The quiet's mean energy from the median of the first chunks (noise's chunk energies lie exponentially): the run
    // began at most 800 samples after the tone, so they lie before it unless the samples begin later.
    const std::size_t quietChunks = 2 * kOnsetQuietChunks;
    std::vector<double> sorted(energy.begin(), energy.begin() + static_cast<std::ptrdiff_t>(quietChunks));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(quietChunks / 2), sorted.end());
    const double quiet = std::max(sorted[quietChunks / 2] / std::numbers::ln2, kTiny);
    const double peak = *std::max_element(energy.begin(), energy.end());
    if (!(peak > kOnsetRise * quiet) || !std::isfinite(peak)) {
        return std::nullopt;
    }
    // Half way between the quiet and the peak in decibels, or 9 dB over the quiet where that is less (the tail can
    // build the tone far above its direct sound): the first two chunks in a row over it after a quiet stretch (noise
    // alone passes 8 times its mean in about one chunk of 3000). Early reflections can cancel the direct sound for a
    // few chunks after its first: the onset is the first chunk over it shortly before.
    const double threshold = std::min(std::sqrt(quiet * peak), kOnsetOverQuiet * quiet);
    const auto over = [&](std::size_t j) { return energy[j] > threshold; };
    for (std::size_t j = kOnsetQuietChunks + kOnsetCancelledChunks; j + 1 < energy.size(); ++j) {
        if (!over(j) || !over(j + 1)) {
            continue;
        }
        std::size_t onset = j;
        for (std::size_t i = j - kOnsetCancelledChunks; i < j; ++i) {
            if (over(i)) {
                onset = i;
                break;
            }
        }
        const auto loud =
            std::count_if(energy.begin() + static_cast<std::ptrdiff_t>(onset - kOnsetQuietChunks),
                          energy.begin() + static_cast<std::ptrdiff_t>(onset), [&](double e) { return e > threshold; });
        if (loud == 0) {
            return from + static_cast<std::int64_t>(onset) * kOnsetChunk;
        }
    }
    return std::nullopt;
}

std::optional<Timing> WithNoiseOfData(const SlotSums& sums, const Timing& timing, std::span<const std::uint8_t> symbols,
                                      std::span<const int> starts) {
    if (symbols.size() != static_cast<std::size_t>(kSymbolCount) || starts.size() != symbols.size()) {
        return std::nullopt;
    }
    std::array<double, kTones> noise{};
    std::array<int, kTones> count{};
    for (std::size_t k = 1; k + 1 < symbols.size(); ++k) {
        const int v = symbols[k];
        const std::int64_t a = timing.SampleAt(starts[k] * kGrid);
        const std::int64_t b = timing.SampleAt(starts[k] * kGrid + kToneSymbols[static_cast<std::size_t>(v)].samples);
        for (int u = 0; u < kTones; ++u) {
            if (u != v && u != symbols[k - 1] && u != symbols[k + 1]) {
                noise[static_cast<std::size_t>(u)] += sums.Energy(u, a, b) / static_cast<double>(b - a);
                count[static_cast<std::size_t>(u)] += 1;
            }
        }
    }
    Timing changed = timing;
    bool rose = false;
    for (std::size_t u = 0; u < kTones; ++u) {
        if (count[u] < 4) {
            continue;
        }
        const double measured = noise[u] / count[u];
        if (measured > kDataNoiseRise * timing.noise[u]) {
            rose = true;
            const double amplitude = timing.c1[u] * timing.noise[u];
            changed.noise[u] = measured;
            changed.c1[u] = amplitude / measured;
            changed.c2[u] = amplitude * amplitude / (4.0 * measured);
            changed.inverseNoise[u] = 1.0 / measured;
        }
    }
    if (!rose) {
        return std::nullopt;
    }
    return changed;
}

} // namespace velmar::receiver
