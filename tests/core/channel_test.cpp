// The simulated radio chain measured on its own, so that the decoder's tests rest on impairments of known size.
#include "channel.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <numeric>

namespace velmar::sim {
namespace {

TEST(Channel, NoiseHasTheVarianceOfTheStatedEsN0) {
    // Es/N0 = (A^2/2) * 325 / (2 s2): 10 dB with A = 30000 is s2 = 7.3125e6.
    EXPECT_DOUBLE_EQ(NoiseVariance(10.0), 30000.0 * 30000.0 / 2.0 * 325.0 / 20.0);
    const double variance = NoiseVariance(12.0);
    const std::vector<double> noise = WhiteNoise(1 << 20, variance, 7);
    const double n = static_cast<double>(noise.size());
    const double mean = std::accumulate(noise.begin(), noise.end(), 0.0) / n;
    double power = 0.0;
    double lag1 = 0.0;
    for (std::size_t i = 0; i < noise.size(); ++i) {
        power += (noise[i] - mean) * (noise[i] - mean);
        lag1 += i > 0 ? (noise[i] - mean) * (noise[i - 1] - mean) : 0.0;
    }
    // Standard errors for 2^20 samples: mean sqrt(s2/n), variance s2 sqrt(2/n), correlation 1/sqrt(n).
    EXPECT_NEAR(mean, 0.0, 4.0 * std::sqrt(variance / n));
    EXPECT_NEAR(power / n / variance, 1.0, 4.0 * std::sqrt(2.0 / n));
    EXPECT_NEAR(lag1 / power, 0.0, 4.0 / std::sqrt(n));
    // Seeded: the same seed gives the same noise, another seed other noise.
    EXPECT_EQ(WhiteNoise(100, 1.0, 7), WhiteNoise(100, 1.0, 7));
    EXPECT_NE(WhiteNoise(100, 1.0, 7), WhiteNoise(100, 1.0, 8));
}

TEST(Channel, FiltersHaveTheirStatedResponse) {
    EXPECT_NEAR(MeasuredGainDb(VoiceBandPass, 1000.0), 0.0, 0.2);
    EXPECT_NEAR(MeasuredGainDb(VoiceBandPass, 300.0), -3.0, 0.3);
    EXPECT_NEAR(MeasuredGainDb(VoiceBandPass, 3000.0), -3.0, 0.3);
    EXPECT_LT(MeasuredGainDb(VoiceBandPass, 100.0), -30.0);
    EXPECT_LT(MeasuredGainDb(VoiceBandPass, 6000.0), -12.0);

    auto tilt12 = [](std::vector<double>& x) { Tilt(x, 12.0); };
    const double low = MeasuredGainDb(tilt12, 470.0);
    const double high = MeasuredGainDb(tilt12, 889.0);
    EXPECT_NEAR(high - low, 12.0, 0.3);
    EXPECT_NEAR(high + low, 0.0, 0.3);

    // Pre-emphasis rises by about 6 dB per octave above its corner; de-emphasis undoes it.
    const double pre1k = MeasuredGainDb([](std::vector<double>& x) { PreEmphasis(x); }, 1000.0);
    const double pre2k = MeasuredGainDb([](std::vector<double>& x) { PreEmphasis(x); }, 2000.0);
    EXPECT_NEAR(pre2k - pre1k, 5.8, 0.4);
    auto both = [](std::vector<double>& x) {
        PreEmphasis(x);
        DeEmphasis(x);
    };
    for (const double f : {470.0, 615.0, 889.0, 2500.0}) {
        EXPECT_NEAR(MeasuredGainDb(both, f), 0.0, 0.05) << f;
    }
}

TEST(Channel, ResamplingMovesTheToneAndKeepsItsLevel) {
    for (const double ratio : {0.98, 1.02}) {
        std::vector<double> tone(16000);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] = std::sin(2.0 * std::numbers::pi * 615.0 * static_cast<double>(i) / 16000.0);
        }
        const std::vector<double> out = Resample(tone, ratio);
        EXPECT_NEAR(static_cast<double>(out.size()), 16000.0 * ratio, 1.0);
        // Frequency from the rising zero crossings in the middle of the output.
        std::vector<double> crossings;
        for (std::size_t i = 1000; i + 1000 < out.size(); ++i) {
            if (out[i - 1] < 0.0 && out[i] >= 0.0) {
                crossings.push_back(static_cast<double>(i - 1) + out[i - 1] / (out[i - 1] - out[i]));
            }
        }
        ASSERT_GE(crossings.size(), 100u);
        const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
        EXPECT_NEAR(16000.0 / period, 615.0 / ratio, 0.05) << ratio;
        double peak = 0.0;
        for (std::size_t i = 1000; i + 1000 < out.size(); ++i) {
            peak = std::max(peak, std::abs(out[i]));
        }
        EXPECT_NEAR(peak, 1.0, 0.01);
    }
}

TEST(Channel, LevelScalesAndClipsAtFullScale) {
    std::vector<double> signal{30000.0, -30000.0, 1000.0};
    LevelAndClip(signal, -40.0);
    EXPECT_EQ(signal, (std::vector<double>{300.0, -300.0, 10.0}));
    signal = {30000.0, -30000.0, 1000.0};
    LevelAndClip(signal, 12.0);
    EXPECT_EQ(signal, (std::vector<double>{32767.0, -32768.0, 3981.0}));
}

TEST(Channel, EchoesAndRoomsHaveTheirStatedSizes) {
    // An impulse through two echoes comes out as the echoes themselves.
    std::vector<double> impulse(2000, 0.0);
    impulse[10] = 1.0;
    const Echo echoes[] = {{0.020, 0.5}, {0.0625, -0.25}};
    AddEchoes(impulse, echoes);
    for (std::size_t i = 0; i < impulse.size(); ++i) {
        const double expected = i == 10 ? 1.0 : i == 10 + 320 ? 0.5 : i == 10 + 1000 ? -0.25 : 0.0;
        EXPECT_DOUBLE_EQ(impulse[i], expected) << i;
    }

    // A room: the direct path first, the tail's energy at the stated level under it, and its power falling by
    // 60 dB in the reverberation time (fitted over the first 30 dB of the tail's smoothed envelope).
    for (const double rt : {0.2, 0.5}) {
        for (const double level : {-10.0, 0.0}) {
            const std::vector<double> response = RoomResponse(rt, level, 77);
            ASSERT_EQ(response[0], 1.0);
            double tail = 0.0;
            for (std::size_t i = 1; i < response.size(); ++i) {
                tail += response[i] * response[i];
            }
            EXPECT_NEAR(10.0 * std::log10(tail), level, 1e-9) << rt << ' ' << level;
            // Energy in 20 ms bins, least-squares slope in dB per second over the bins within 30 dB of the top.
            std::vector<double> binDb;
            for (std::size_t at = 48; at + 320 <= response.size(); at += 320) {
                double energy = 0.0;
                for (std::size_t i = at; i < at + 320; ++i) {
                    energy += response[i] * response[i];
                }
                binDb.push_back(10.0 * std::log10(energy));
            }
            double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
            for (std::size_t b = 0; b < binDb.size() && binDb[b] > binDb[0] - 30.0; ++b) {
                const double t = static_cast<double>(b) * 0.02;
                sx += t;
                sy += binDb[b];
                sxx += t * t;
                sxy += t * binDb[b];
                n += 1;
            }
            const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
            EXPECT_NEAR(-60.0 / slope, rt, 0.1 * rt) << rt << ' ' << level;
        }
    }
    // Seeded, and the same room twice gives the same response.
    EXPECT_EQ(RoomResponse(0.3, -6.0, 5), RoomResponse(0.3, -6.0, 5));
    EXPECT_NE(RoomResponse(0.3, -6.0, 5), RoomResponse(0.3, -6.0, 6));

    // The FFT convolution equals the direct sum.
    std::vector<double> signal = WhiteNoise(3000, 1.0, 3);
    const std::vector<double> response = RoomResponse(0.05, -3.0, 4);
    std::vector<double> direct(signal.size(), 0.0);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        for (std::size_t j = 0; j < response.size() && j <= i; ++j) {
            direct[i] += response[j] * signal[i - j];
        }
    }
    Convolve(signal, response);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        EXPECT_NEAR(signal[i], direct[i], 1e-9) << i;
    }
}

} // namespace
} // namespace velmar::sim
