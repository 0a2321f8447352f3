// The three-tone programming signal.
#include "synthesizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace velmar {

namespace {

std::int16_t SampleOf(double phase) {
    // The default rounding mode rounds halves to even; the product never leaves -30000..30000.
    return static_cast<std::int16_t>(std::nearbyint(static_cast<double>(kAmplitude) * std::sin(phase)));
}

} // namespace

std::array<std::uint8_t, kSymbolCount> FrameSymbols(const Frame& frame) {
    std::array<std::uint8_t, kSymbolCount> symbols{};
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
    int bit = -1;
    std::uint8_t previousSymbol = 2;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const std::uint8_t symbol = symbols[i];
        if (symbol > 2 || symbol == previousSymbol || (symbol == 2 && bit < 0)) {
            return std::nullopt;
        }
        if (symbol != 2) {
            bit = symbol;
        }
        previousSymbol = symbol;
        frame[i / 8] = static_cast<std::uint8_t>(frame[i / 8] | (bit << (7 - i % 8)));
    }
    return frame;
}

std::int32_t RunLength(std::span<const std::uint8_t> symbols) {
    std::int32_t length = kPreambleSamples + kTailSamples;
    for (const std::uint8_t symbol : symbols) {
        if (symbol < kToneSymbols.size()) {
            length += kToneSymbols[symbol].samples;
        }
    }
    return length;
}

Synthesizer::Synthesizer() : SignalBuf_(static_cast<std::int16_t*>(std::calloc(kSignalBufSize, sizeof(std::int16_t)))) {
    if (!SignalBuf_) {
        throw std::bad_alloc();
    }
    FilterLag_.reserve(static_cast<std::size_t>(kPreambleSamples + kSymbolCount * kToneSymbols[0].samples));
}

double Synthesizer::ModulationFilter(double phase) {
    double filtered = phase;
    if (filterOn_) {
        filtered = FilterAlpha_ * phase + (1.0 - FilterAlpha_) * FilterMemory_;
        FilterMemory_ = filtered;
    }
    FilterLag_.push_back(phase - filtered);
    return filtered;
}

void Synthesizer::SampleStep(double increment) {
    SymbolPhase_ += increment;
    const double phase = ModulationFilter(SymbolPhase_);
    SignalBuf_[static_cast<std::size_t>(SignalCount_++)] = SampleOf(phase);
}

void Synthesizer::SynthesizeSymbol(std::uint8_t symbol) {
    if (symbol >= kToneSymbols.size()) {
        return;
    }
    const ToneSymbol& tone = kToneSymbols[symbol];
    for (int i = 0; i < tone.samples; ++i) {
        SampleStep(tone.increment);
    }
}

void Synthesizer::SynthesizeSignal(const Frame& frame, bool filterOn) {
    filterOn_ = filterOn;
    SignalCount_ = 0;
    TailPhase_ = 0.0;
    FilterLag_.clear();

    const double preambleIncrement = kToneSymbols[kPreambleSymbol].increment;
    for (int i = 0; i < kPreambleSamples; ++i) {
        SampleStep(preambleIncrement);
    }
    const auto symbols = FrameSymbols(frame);
    Symbols_.assign(symbols.begin(), symbols.end());
    for (const std::uint8_t symbol : symbols) {
        SynthesizeSymbol(symbol);
    }
    for (int i = 0; i < kTailSamples; ++i) {
        TailPhase_ += preambleIncrement;
        SignalBuf_[static_cast<std::size_t>(SignalCount_++)] = SampleOf(TailPhase_);
    }

    // Whatever a longer earlier run left behind is cleared, so the buffer holds this run and then silence.
    if (previousCount_ > SignalCount_) {
        std::fill(SignalBuf_.get() + SignalCount_, SignalBuf_.get() + previousCount_, std::int16_t{0});
    }
    previousCount_ = SignalCount_;
}

} // namespace velmar
