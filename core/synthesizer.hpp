// The three-tone programming signal: preamble, 128 data symbols and closing tone at 16000 samples per second.
#pragma once

#include "frame.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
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
inline constexpr std::size_t kSignalBufSize = 900000;
inline constexpr double kStartFilterAlpha = 0.2;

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

// The synthesizer and its state, which lives for the whole program run: the phase of the preamble and data
// runs on from output to output, so two outputs of one frame differ in their samples but not in their symbols.
class Synthesizer {
public:
    Synthesizer();

    // Fills SignalBuf from index 0 with one run for the frame; everything after the run is zero.
    void SynthesizeSignal(const Frame& frame, bool filterOn);

    // Appends the samples of symbol 0, 1 or 2 at SignalCount; any other value appends nothing.
    void SynthesizeSymbol(std::uint8_t symbol);

    // The phase to use for a sample: low-passed while the filter is on, else unchanged. Records the lag.
    double ModulationFilter(double phase);

    std::span<const std::int16_t> SignalBuf() const { return {SignalBuf_.get(), kSignalBufSize}; }
    std::int32_t SignalCount() const { return SignalCount_; }
    double SymbolPhase() const { return SymbolPhase_; }
    double FilterMemory() const { return FilterMemory_; }
    double TailPhase() const { return TailPhase_; }
    double FilterAlpha() const { return FilterAlpha_; }
    void SetFilterAlpha(double alpha) { FilterAlpha_ = alpha; }
    bool ModulationFilterOn() const { return filterOn_; }
    void SetModulationFilterOn(bool on) { filterOn_ = on; }

    // The filter plot of the last run: the lag (phase minus filtered phase, radians) of sample X, for every
    // preamble and data sample, X = 0 .. SignalCount - 4001. Zero while the filter is off.
    std::span<const double> FilterLag() const { return FilterLag_; }

    // The data symbols of the last run.
    std::span<const std::uint8_t> Symbols() const { return Symbols_; }

private:
    void SampleStep(double increment);

    struct FreeBuffer {
        void operator()(std::int16_t* buffer) const { std::free(buffer); }
    };
    // From calloc: the zeros of a fresh buffer cost nothing until written (a zero-filled vector touched all of
    // its 1.8 MB at start-up of the window, about 1 ms).
    std::unique_ptr<std::int16_t[], FreeBuffer> SignalBuf_;
    std::int32_t SignalCount_ = 0;
    std::int32_t previousCount_ = 0; // end of the previous run, to clear what it left behind
    double SymbolPhase_ = 0.0;
    double FilterMemory_ = 0.0;
    double TailPhase_ = 0.0;
    double FilterAlpha_ = kStartFilterAlpha;
    bool filterOn_ = true;
    std::vector<double> FilterLag_;
    std::vector<std::uint8_t> Symbols_;
};

} // namespace velmar
