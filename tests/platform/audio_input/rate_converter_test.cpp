// Rate conversion to 16000 samples per second: gain, timing and rejection of what would fold into the band.
#include "rate_converter.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace velmar {
namespace {

std::vector<float> Sine(int rate, double frequency, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

// Converts in uneven pieces, as a file is read.
std::vector<float> Convert(int rate, const std::vector<float>& input) {
    RateConverter converter(rate);
    std::vector<float> output;
    std::size_t at = 0;
    for (std::size_t piece = 1; at < input.size(); piece = piece * 3 + 7) {
        const std::size_t n = std::min(piece, input.size() - at);
        converter.Process(std::span(input).subspan(at, n), false, output);
        at += n;
    }
    converter.Process({}, true, output);
    return output;
}

TEST(RateConverterTest, KeepsTheBandAndRejectsWhatWouldFoldIntoIt) {
    // 44099 has no common factor with 16000: a table of 16000 phases.
    for (const int rate : {8000, 11025, 22050, 24000, 32000, 44100, 48000, 96000, 44099}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(RateConverter::Supports(rate));
        const std::size_t count = static_cast<std::size_t>(rate); // one second
        // A tone in the band comes out at its level and its time: compared with the same tone made at 16000/s,
        // away from the ends where the filter sees the silence around the stream.
        const double inBand = std::min(rate, 16000) * 0.15;
        const auto output = Convert(rate, Sine(rate, inBand, count));
        EXPECT_EQ(output.size(), 16000u);
        const auto expected = Sine(16000, inBand, 16000);
        double worst = 0.0;
        for (std::size_t i = 400; i + 400 < output.size(); ++i) {
            worst = std::max(worst, std::abs(static_cast<double>(output[i]) - expected[i]));
        }
        EXPECT_LT(worst, 1e-3); // gain within 0.01 dB, no delay, images of an up-conversion gone

        // A tone that the 16000/s grid would fold onto 1 kHz.
        if (rate >= 32000) {
            const auto folded = Convert(rate, Sine(rate, 15000.0, count));
            double energy = 0.0;
            for (std::size_t i = 400; i + 400 < folded.size(); ++i) {
                energy += static_cast<double>(folded[i]) * folded[i];
            }
            const double rms = std::sqrt(energy / static_cast<double>(folded.size() - 800));
            EXPECT_LT(20.0 * std::log10(rms / std::sqrt(0.5)), -80.0);
        }
    }
}

TEST(RateConverterTest, StreamsLikeOnePieceAndEndsAtTheInputsEnd) {
    std::vector<float> input(44100 + 37);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i * i % 100003)));
    }
    RateConverter whole(44100);
    std::vector<float> once;
    whole.Process(input, true, once);
    EXPECT_EQ(Convert(44100, input), once);
    // ceil(44137 * 160 / 441)
    EXPECT_EQ(once.size(), 16014u);
    EXPECT_FALSE(RateConverter::Supports(0));
}

} // namespace
} // namespace velmar
