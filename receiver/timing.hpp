// Timing: the sender's clock from the preamble, and the data start, noise and tone amplitudes from the preamble
// and the known start of the frame (bytes 01 02).
#pragma once

#include "slot_sums.hpp"
#include "tuning.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

namespace velmar::receiver {

// Nearest whole sample; llround is a library call, and this runs for every slot of every tone.
inline std::int64_t Round(double x) {
    return static_cast<std::int64_t>(std::floor(x + 0.5));
}

// The symbols of the known start of every frame.
const std::array<std::uint8_t, kKnownSymbols>& KnownSymbols();

// Where a transmission's data starts and what its slots hold.
struct Timing {
    std::int64_t dataStart = 0;         // absolute sample of the first data symbol
    double ratio = 1.0;                 // received frequency over nominal
    double scale = 1.0;                 // received samples per nominal sample, 1 / ratio
    std::array<double, kTones> noise{}; // noise energy per sample in each tone's slot
    // The coefficients of a slot's log-likelihood: amplitude / noise and amplitude^2 / (4 noise) of each tone.
    std::array<double, kTones> c1{};
    std::array<double, kTones> c2{};
    // The known start was found only as echoes leave it (fewer of its symbols the strongest of their slots than
    // a clean start has): such a transmission makes a frame only with a good check code.
    bool uncertainStart = false;
    // Fewer than kSyncEchoMatches known symbols matched: only a room's decisions with feedback may make a frame.
    bool fewKnownMatches = false;

    // Absolute sample at nominal offset x (samples at 16000/s of the sender's clock) from the data start.
    std::int64_t SampleAt(double x) const { return dataStart + Round(x * scale); }
    std::array<double, kTones> inverseNoise{}; // 1 / noise
    // Es/N0 in dB as the preamble and the known start show it, A^2 325 / (4 noise), of the middle tone of the three.
    double KnownEsN0Db() const {
        std::array<double, kTones> values = c2;
        std::sort(values.begin(), values.end());
        return 10.0 * std::log10(std::max(values[1] * 325.0, kTiny));
    }
    // Slots may have lost their level (see SlotLikelihood); otherwise each tone is taken at its level throughout.
    bool levelMayDrop = false;

    // Log-likelihood ratio of tone v against noise alone over the absolute samples [a, b), the tone at its level.
    // With levelMayDrop, LevelFreeLikelihood instead.
    float SlotLikelihood(const SlotSums& sums, int v, std::int64_t a, std::int64_t b) const {
        if (levelMayDrop) {
            return LevelFreeLikelihood({sums.Energy(0, a, b), sums.Energy(1, a, b), sums.Energy(2, a, b)}, v,
                                       static_cast<double>(b - a));
        }
        const double magnitude = std::sqrt(sums.Energy(v, a, b));
        const auto length = static_cast<double>(b - a);
        return LogI0MinusZ()(c1[static_cast<std::size_t>(v)] * magnitude) -
               static_cast<float>(c2[static_cast<std::size_t>(v)] * length);
    }
    // From the three tones' energies over a slot of `length` samples, the larger of the tone at its level and the
    // tone with the slot's level lost (signal and noise alike, as a codec that drops a symbol does), the level
    // estimated from the slot's energy in all three tones and weighed by how seldom it is lost.
    float LevelFreeLikelihood(const std::array<double, kTones>& energies, int v, double length) const {
        const auto t = static_cast<std::size_t>(v);
        const double magnitude = std::sqrt(energies[t]);
        const float kept = LogI0MinusZ()(c1[t] * magnitude) - static_cast<float>(c2[t] * length);
        // Each tone's energy in units of its noise over the slot, and what they add up to at the full level.
        const double units =
            energies[0] * inverseNoise[0] + energies[1] * inverseNoise[1] + energies[2] * inverseNoise[2];
        const double expected = length * (c2[t] * length + kTones);
        if (!(units < kLevelLostFrom * expected)) {
            return kept;
        }
        const double gain = std::max(units / expected, kLevelLostFloor); // the level's square, 1 when nothing was lost
        const float lost = LogI0MinusZ()(c1[t] * magnitude / std::sqrt(gain)) - static_cast<float>(c2[t] * length) -
                           static_cast<float>(units / length * (1.0 / gain - 1.0) + kTones * std::log(gain)) +
                           kLevelLostLogPrior;
        return std::max(kept, lost);
    }
};

// The received frequency of the preamble's tone over its nominal one, from the samples [a, b) (absolute; the
// first of `samples` is `first`), within 0.96..1.04.
double EstimateRate(std::span<const float> samples, std::int64_t first, std::int64_t a, std::int64_t b);

// Whether the data's tones (470 and 889 Hz) stand out over the absolute samples [from, to) as a known start makes
// them: by kDataTonesRise more per sample than in the preamble's steady part [preambleA, preambleB). A closing
// tone is followed by quiet instead. True when [from, to) is too short to tell.
bool DataTonesFollow(const SlotSums& sums, std::int64_t preambleA, std::int64_t preambleB, std::int64_t from,
                     std::int64_t to, double scale);

// `timing` with each tone's noise as the data decided (`symbols` starting at grid points `starts`) shows it: the
// tone's energy in the slots where neither the symbol nor its neighbours use it, room tails and echoes included.
// Nothing unless that is kDataNoiseRise times the noise of `timing` for some tone; amplitudes are kept.
std::optional<Timing> WithNoiseOfData(const SlotSums& sums, const Timing& timing, std::span<const std::uint8_t> symbols,
                                      std::span<const int> starts);

// How many of the known start's symbols must be the strongest of their slots: kSyncEchoMatches, or for a room
// whose tail hides them kSyncRoomMatches (the timing then says fewKnownMatches).
enum class KnownStartNeeded { kUsual, kRoomFew };

// The timing of a transmission whose preamble stopped dominating at `preambleEnd`, its steady part lying in
// [preambleA, preambleB), at clock `ratio`. Nothing when the known start is not there.
std::optional<Timing> AcquireTiming(const SlotSums& sums, std::int64_t preambleEnd, std::int64_t preambleA,
                                    std::int64_t preambleB, double ratio,
                                    KnownStartNeeded needed = KnownStartNeeded::kUsual);

// The timing at a data start found otherwise (see FindPreambleOnset): noise and amplitudes as AcquireTiming
// measures them, whatever the known start shows (the timing says uncertainStart and fewKnownMatches).
std::optional<Timing> TimingAtStart(const SlotSums& sums, std::int64_t dataStart, std::int64_t preambleA,
                                    std::int64_t preambleB, double ratio);

// Where the preamble's direct sound begins, to a chunk of kOnsetChunk samples: the first two chunks in a row, after a
// quiet stretch, whose 615 Hz (at `ratio`) rises half way in decibels from the quiet to the strongest chunk, around a
// run's rough start `runStart`. A room's tail builds up after the onset, so the onset stays sharp where the tail cuts
// the steady tone and fills the known start's slots. `samples` are filtered, the first is absolute sample `first`.
// Nothing when they do not reach far enough or the tone does not rise by kOnsetRise.
std::optional<std::int64_t> FindPreambleOnset(std::span<const float> samples, std::int64_t first, std::int64_t runStart,
                                              double ratio);

} // namespace velmar::receiver
