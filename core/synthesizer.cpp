// The three-tone programming signal.
#include "synthesizer.hpp"

#include <algorithm>
#include <cmath>

namespace velmar {

namespace {

// The phase is never wrapped back into one period, since sine takes any angle in radians. For
// example, a phase of pi/2 gives 30000 and 3pi/2 gives -30000.
std::int16_t SampleOf(double phase) {
    // The default rounding mode rounds halves to even; the product never leaves -30000..30000.
    return static_cast<std::int16_t>(std::nearbyint(static_cast<double>(kAmplitude) * std::sin(phase)));
}

} // namespace

// Symbols are written in step with the bits, eight per byte from bit 7 down to bit 0. For example,
// the bits 1,1,1,0 become the symbols 1,2,1,0.
std::array<std::uint8_t, kSymbolCount> FrameSymbols(const Frame& frame) {
    std::array<std::uint8_t, kSymbolCount> symbols{};
    // Starting at 2 means the first bit, which is 0 or 1, always goes out as itself.
    std::uint8_t previous = 2;
    std::size_t next = 0;
    for (const std::uint8_t byte : frame) {
        for (int bit = 7; bit >= 0; --bit) {
            const auto value = static_cast<std::uint8_t>((byte >> bit) & 1u);
            // A bit equal to the previous symbol goes out as the third tone, so no tone ever follows itself.
            const std::uint8_t symbol = value == previous ? std::uint8_t{2} : value;
            symbols[next++] = symbol;
            previous = symbol;
        }
    }
    return symbols;
}

std::optional<Frame> FrameFromSymbols(std::span<const std::uint8_t> symbols) {
    if (symbols.size() != kSymbolCount) {
        return std::nullopt;
    }
    Frame frame{};
    // Here -1 means no bit has been seen yet, so a 2 has nothing to repeat.
    int bit = -1;
    std::uint8_t previousSymbol = 2;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const std::uint8_t symbol = symbols[i];
        // A repeat of the previous symbol is refused, and so is a leading 2, because
        // previousSymbol starts at 2.
        if (symbol > 2 || symbol == previousSymbol || (symbol == 2 && bit < 0)) {
            return std::nullopt;
        }
        if (symbol != 2) {
            bit = symbol;
        }
        previousSymbol = symbol;
        // The frame starts zeroed, so the OR only sets the 1 bits. For example, symbol index 9
        // goes into byte 1 at bit 6.
        frame[i / 8] = static_cast<std::uint8_t>(frame[i / 8] | (bit << (7 - i % 8)));
    }
    return frame;
}

// Values outside 0..2 add nothing, just as AppendSymbol appends nothing for them. For example, 128
// symbols of 1 give 16000 + 4000 + 128 * 312 = 59936.
std::int32_t RunLength(std::span<const std::uint8_t> symbols) {
    std::int32_t length = kPreambleSamples + kTailSamples;
    for (const std::uint8_t symbol : symbols) {
        if (symbol < kToneSymbols.size()) {
            length += kToneSymbols[symbol].samples;
        }
    }
    return length;
}

// Each call adds the increment to phase_, so the phase runs on without a jump across symbol and
// run boundaries. The filter smooths the phase itself, not the sample. For example, with
// coefficient 0.2, a state of 0 and a phase of 0.2415, the filtered phase is 0.0483 and the lag is
// 0.1932.
std::int16_t Synthesizer::Step(double increment, bool filterOn, std::vector<double>& lag) {
    phase_ += increment;
    double filtered = phase_;
    if (filterOn) {
        filtered = filterCoefficient_ * phase_ + (1.0 - filterCoefficient_) * filterState_;
        filterState_ = filtered;
    }
    // A lag is pushed on every call, and it is 0 while the filter is off, so filterLag keeps one
    // entry per preamble and data sample.
    lag.push_back(phase_ - filtered);
    return SampleOf(filtered);
}

void Synthesizer::AppendSymbol(std::uint8_t symbol, bool filterOn, std::vector<std::int16_t>& samples,
                               std::vector<double>& lag) {
    if (symbol >= kToneSymbols.size()) {
        return;
    }
    const ToneSymbol& tone = kToneSymbols[symbol];
    for (int i = 0; i < tone.samples; ++i) {
        samples.push_back(Step(tone.increment, filterOn, lag));
    }
}

// The order is symbols, then preamble, data and closing tone. Only the preamble and data go
// through Step, so only they move phase_ and filterState_.
Signal Synthesizer::Synthesize(const Frame& frame, bool filterOn) {
    Signal signal;
    signal.symbols = FrameSymbols(frame);
    const auto length = static_cast<std::size_t>(RunLength(signal.symbols));
    signal.samples.reserve(length);
    // Only the closing tone adds no lag entries, so this reserve is exact.
    signal.filterLag.reserve(length - kTailSamples);

    // The preamble and the closing tone both use symbol 1's step, at 615 Hz.
    const double preambleIncrement = kToneSymbols[kPreambleSymbol].increment;
    for (int i = 0; i < kPreambleSamples; ++i) {
        signal.samples.push_back(Step(preambleIncrement, filterOn, signal.filterLag));
    }
    for (const std::uint8_t symbol : signal.symbols) {
        AppendSymbol(symbol, filterOn, signal.samples, signal.filterLag);
    }
    // The closing tone starts from phase 0 in every run and is never filtered.
    double tailPhase = 0.0;
    // A local phase is used here, so the next run's preamble continues from where this run's data
    // ended.
    for (int i = 0; i < kTailSamples; ++i) {
        tailPhase += preambleIncrement;
        signal.samples.push_back(SampleOf(tailPhase));
    }
    return signal;
}

} // namespace velmar
