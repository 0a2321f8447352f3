// The input filter: its band, and its fast paths (a run of samples, two channels side by side) against the plain
// step sample by sample.
#include "input_filter.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <string>

namespace velmar::receiver {
namespace {

std::vector<float> Sine(double frequency, std::size_t count, double amplitude = 0.5) {
    std::vector<float> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = static_cast<float>(amplitude *
                                  std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate));
    }
    return x;
}

// Inputs that reach every path: noise, a tone that stops and decays towards subnormal numbers in digital
// silence, a click, loud input, and lengths that are not whole pieces of the guards' 256 samples.
std::vector<std::pair<std::string, std::vector<float>>> Inputs() {
    std::vector<std::pair<std::string, std::vector<float>>> inputs;
    std::mt19937_64 random(3);
    std::normal_distribution<float> normal(0.0f, 0.3f);
    std::vector<float> noise(5000);
    for (float& x : noise) {
        x = normal(random);
    }
    inputs.emplace_back("noise", noise);
    std::vector<float> toneThenSilence = Sine(615.0, 3000);
    toneThenSilence.resize(3000 + 40000, 0.0f);
    inputs.emplace_back("tone then silence", toneThenSilence);
    std::vector<float> click(1777, 0.0f);
    click[300] = 1.0f;
    inputs.emplace_back("click", click);
    std::vector<float> loud = Sine(889.0, 1031, 1e6);
    inputs.emplace_back("loud", loud);
    inputs.emplace_back("one sample", std::vector<float>{0.25f});
    return inputs;
}

// Equal values (a decay towards subnormal numbers may end in -0 on one path and +0 on the other).
bool Same(const std::vector<float>& a, const std::vector<float>& b) {
    return a == b;
}

std::vector<float> StepEach(InputFilter& filter, const std::vector<float>& input) {
    std::vector<float> out;
    for (const float x : input) {
        out.push_back(filter.Step(x));
    }
    return out;
}

TEST(InputFilter, RunOfSamplesEqualsStepBySample) {
    for (const auto& [name, input] : Inputs()) {
        SCOPED_TRACE(name);
        InputFilter stepped;
        InputFilter run;
        // Twice over, so that the state carried from one call to the next is compared as well.
        for (int call = 0; call < 2; ++call) {
            const std::vector<float> want = StepEach(stepped, input);
            std::vector<float> got(input.size());
            run.Run(input, got.data());
            EXPECT_TRUE(Same(got, want)) << "call " << call;
        }
    }
}

TEST(InputFilter, TwoChannelsSideBySideEqualEachAlone) {
    const auto inputs = Inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Each input beside another of a different kind, cut to one length.
        const auto& a = inputs[i].second;
        const auto& other = inputs[(i + 1) % inputs.size()].second;
        std::vector<float> b(a.size(), 0.0f);
        std::copy_n(other.begin(), std::min(other.size(), b.size()), b.begin());
        SCOPED_TRACE(inputs[i].first + " beside " + inputs[(i + 1) % inputs.size()].first);
        InputFilter aloneA;
        InputFilter aloneB;
        InputFilter pairA;
        InputFilter pairB;
        for (int call = 0; call < 2; ++call) {
            std::vector<float> wantA(a.size());
            std::vector<float> wantB(b.size());
            aloneA.Run(a, wantA.data());
            aloneB.Run(b, wantB.data());
            std::vector<float> gotA(a.size());
            std::vector<float> gotB(b.size());
            InputFilter::RunTwo({&pairA, &pairB}, {a.data(), b.data()}, a.size(), {gotA.data(), gotB.data()});
            EXPECT_TRUE(Same(gotA, wantA)) << "call " << call;
            EXPECT_TRUE(Same(gotB, wantB)) << "call " << call;
        }
    }
}

TEST(InputFilter, PassesTheThreeTonesAndStopsWhatLiesOutside) {
    struct Case {
        double frequency;
        double minDb;
        double maxDb;
    };
    // The tones within about 1 dB of each other; mains hum and the upper voice band well down.
    const Case cases[] = {{470.0, -1.0, 0.5},    {615.0, -1.0, 0.5},     {889.0, -1.0, 0.5},
                          {50.0, -100.0, -25.0}, {100.0, -100.0, -15.0}, {3000.0, -100.0, -12.0}};
    for (const Case& c : cases) {
        const std::vector<float> input = Sine(c.frequency, 32000);
        std::vector<float> output(input.size());
        InputFilter filter;
        filter.Run(input, output.data());
        double in = 0.0;
        double out = 0.0;
        for (std::size_t i = 16000; i < input.size(); ++i) { // after the filter settled
            in += static_cast<double>(input[i]) * input[i];
            out += static_cast<double>(output[i]) * output[i];
        }
        const double gainDb = 10.0 * std::log10(out / in);
        EXPECT_GT(gainDb, c.minDb) << c.frequency << " Hz";
        EXPECT_LT(gainDb, c.maxDb) << c.frequency << " Hz";
    }
}

TEST(InputFilter, RestartsAfterInputItCannotHold) {
    // Input no stream gives (the stream limits samples to 1e6 first), but the filter must not keep a poisoned
    // state: the piece that overflowed comes out silent, and what follows is filtered again.
    std::vector<float> input = Sine(615.0, 2048);
    input[100] = std::numeric_limits<float>::infinity();
    std::vector<float> output(input.size());
    InputFilter filter;
    filter.Run(input, output.data());
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(output[i], 0.0f) << i;
    }
    InputFilter fresh;
    std::vector<float> want(input.size() - 256);
    fresh.Run(std::span(input).subspan(256), want.data());
    EXPECT_TRUE(Same(std::vector<float>(output.begin() + 256, output.end()), want));
    InputFilter stepped;
    EXPECT_EQ(stepped.Step(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_TRUE(std::isfinite(stepped.Step(0.5f)));
}

} // namespace
} // namespace velmar::receiver
