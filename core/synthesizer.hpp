// The three-tone programming signal: preamble, 128 data symbols and closing tone at 16000 samples per second.
#pragma once

#include "frame.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velmar {

inline constexpr int kSampleRate = 16000;
inline constexpr std::int32_t kAmplitude = 30000;
inline constexpr int kPreambleSamples = 16000; // 1 s of 615 Hz
inline constexpr int kTailSamples = 4000;      // 250 ms of 615 Hz, phase from 0, never filtered
inline constexpr int kSymbolCount = 128;       // one symbol per frame bit
inline constexpr double kStartFilterCoefficient = 0.2;

// A tone symbol: 0 and 1 carry a bit, 2 repeats the previous bit. The lengths are the whole numbers of samples
// nearest to 10, 12 and 18 periods of the tone.
struct ToneSymbol {
    double frequency; // Hz
    double increment; // phase step per sample, 2 pi f / 16000, in radians
    int samples;
};
inline constexpr std::array<ToneSymbol, 3> kToneSymbols{{
    {470.0, 0.18456856839840035, 340},
    {615.0, 0.24150993524471535, 312},
    {889.0, 0.34910948363016577, 324},
}};
inline constexpr std::uint8_t kPreambleSymbol = 1;

// The 128 symbols that carry a frame, most significant bit of byte 0 first; no symbol follows itself.
std::array<std::uint8_t, kSymbolCount> FrameSymbols(const Frame& frame);

// The frame that a symbol sequence carries, or nothing when the sequence breaks the encoding rules (a value
// other than 0, 1, 2, a symbol that repeats, or a leading 2).
std::optional<Frame> FrameFromSymbols(std::span<const std::uint8_t> symbols);

// Samples of one run for a symbol sequence: preamble + symbols + closing tone.
std::int32_t RunLength(std::span<const std::uint8_t> symbols);

// One run of the signal, as values: the samples of preamble, symbols and closing tone (RunLength of them), the
// data symbols, and the modulation filter's lag for every preamble and data sample (zero while the filter is off).
struct Signal {
    std::vector<std::int16_t> samples;
    std::array<std::uint8_t, kSymbolCount> symbols{};
    std::vector<double> filterLag;
};

// The synthesizer and its run-long state: the phase of the preamble and data and the filter's memory run on from
// output to output, so two outputs of one frame differ in their samples but not in their symbols; the filter's
// coefficient stays until it is set again.
class Synthesizer {
public:
    // One run for the frame; the state moves on by it.
    Signal Synthesize(const Frame& frame, bool filterOn);

    double Phase() const { return phase_; }
    double FilterState() const { return filterState_; }
    double FilterCoefficient() const { return filterCoefficient_; }
    void SetFilterCoefficient(double alpha) { filterCoefficient_ = alpha; }

    // The samples of symbol 0, 1 or 2 appended to samples (and their lag to lag), the phase moving on; any other
    // value appends nothing.
    void AppendSymbol(std::uint8_t symbol, bool filterOn, std::vector<std::int16_t>& samples, std::vector<double>& lag);

private:
    // One sample at the phase moved on by increment, low-passed while the filter is on.
    std::int16_t Step(double increment, bool filterOn, std::vector<double>& lag);

    double phase_ = 0.0;
    double filterState_ = 0.0;
    double filterCoefficient_ = kStartFilterCoefficient;
};

} // namespace velmar
