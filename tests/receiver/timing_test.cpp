// Timing: the sender's clock from the preamble, and the data start from the known start of the frame.
#include "channel.hpp"
#include "timing.hpp"

#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <string>

namespace velmar::receiver {
namespace {

constexpr std::size_t kLead = 8000; // silence before each transmission

// A transmission after kLead samples of silence, through a clock of `ratio` (1: none), in noise (0: none).
// The sender's filter (on unless `filterOn` is false) delays the tones' changes by about a millisecond.
std::vector<float> Received(const Frame& frame, double ratio, double esN0Db, std::uint64_t seed, bool filterOn = true) {
    std::vector<double> signal(kLead, 0.0);
    const auto tx = sim::Transmission(frame, filterOn);
    signal.insert(signal.end(), tx.begin(), tx.end());
    signal.resize(signal.size() + 8000, 0.0);
    if (ratio != 1.0) {
        signal = sim::Resample(signal, ratio);
    }
    if (esN0Db > 0.0) {
        sim::AddWhiteNoise(signal, sim::NoiseVariance(esN0Db), seed);
    }
    return sim::ToFloat(signal);
}

TEST(Timing, EstimatesTheSendersClockFromThePreamble) {
    std::mt19937_64 random(21);
    const Frame frame = sim::RandomFrame(random);
    // Recording clocks within the accepted 4 %, clean and in noise; the estimate is received over nominal.
    for (const double ratio : {0.965, 0.99, 1.0, 1.0005, 1.01, 1.035}) {
        for (const double esN0Db : {0.0, 9.0}) {
            const std::vector<float> samples = Received(frame, ratio, esN0Db, 22);
            // The steady middle of the preamble, as the frame decoder takes it.
            const auto a = static_cast<std::int64_t>(kLead * ratio) + 2000;
            const auto b = static_cast<std::int64_t>((kLead + kPreambleSamples) * ratio) - 2000;
            EXPECT_NEAR(EstimateRate(samples, 0, a, b), 1.0 / ratio, 2e-4) << "clock " << ratio << ", Es/N0 " << esN0Db;
        }
    }
}

TEST(Timing, ClockEstimateStaysInItsRange) {
    std::mt19937_64 random(23);
    const Frame frame = sim::RandomFrame(random);
    // Tones 5 % high and 6 % low: beyond the accepted 4 %, within what the first lag tells apart.
    for (const auto& [ratio, limit] : {std::pair{0.95, 1.04}, std::pair{1.06, 0.96}}) {
        const std::vector<float> samples = Received(frame, ratio, 0.0, 0);
        const auto a = static_cast<std::int64_t>(kLead * ratio) + 2000;
        EXPECT_DOUBLE_EQ(EstimateRate(samples, 0, a, a + 8000), limit) << "clock " << ratio;
    }
    const std::vector<float> silence(20000, 0.0f);
    EXPECT_DOUBLE_EQ(EstimateRate(silence, 0, 0, 20000), 1.0);
    EXPECT_DOUBLE_EQ(EstimateRate(silence, 0, 0, 100), 1.0); // shorter than one sum
}

struct Found {
    std::optional<Timing> timing;
    std::int64_t dataStart; // the true one
};

// The timing of a transmission, as the frame decoder asks for it, with the detector's end of the preamble
// `endError` samples off the data start.
Found Acquire(const std::vector<float>& samples, double ratio, std::int64_t endError) {
    const double rate = 1.0 / ratio;
    const auto dataStart = static_cast<std::int64_t>(std::llround((kLead + kPreambleSamples) * ratio));
    const std::int64_t preambleEnd = dataStart + endError;
    const std::int64_t preambleB = preambleEnd - kSearchBefore - kBlock;
    const std::int64_t preambleA = std::max<std::int64_t>(static_cast<std::int64_t>(kLead) + 800, preambleB - 16000);
    const std::int64_t windowEnd =
        std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), preambleEnd + kSamplesAfter);
    SlotSums sums;
    sums.Build(samples, 0, preambleA, windowEnd, rate);
    return {AcquireTiming(sums, preambleEnd, preambleA, preambleB, rate), dataStart};
}

TEST(Timing, FindsTheDataStartWhereverTheSearchBegins) {
    std::mt19937_64 random(25);
    struct Case {
        double ratio;
        double esN0Db;
        std::int64_t endError; // where the detector saw the preamble end, from the data start
    };
    // The search range's edges (kSearchBefore before, kSearchAfter after the detector's end) and its middle.
    const Case cases[] = {{1.0, 0.0, 0},    {1.0, 0.0, -700},  {1.0, 0.0, 3500},
                          {1.0, 9.0, 1000}, {0.97, 0.0, 2000}, {1.03, 10.0, -500}};
    for (const bool filterOn : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("clock " + std::to_string(c.ratio) + ", Es/N0 " + std::to_string(c.esN0Db) + ", end off by " +
                         std::to_string(c.endError) + ", sender's filter " + (filterOn ? "on" : "off"));
            const Found found =
                Acquire(Received(sim::RandomFrame(random), c.ratio, c.esN0Db, 24, filterOn), c.ratio, c.endError);
            ASSERT_TRUE(found.timing);
            // Late by the lag of the slot sums' low-pass (about 12 samples) and of the sender's filter when it is
            // on (about 4 more): the sequence detection's slots follow the same lag.
            const double delay = filterOn ? 17.0 : 12.0;
            EXPECT_NEAR(static_cast<double>(found.timing->dataStart - found.dataStart), delay, 3.0);
            EXPECT_FALSE(found.timing->uncertainStart);
            for (std::size_t v = 0; v < kTones; ++v) {
                EXPECT_GT(found.timing->c1[v], 0.0);
                EXPECT_GT(found.timing->c2[v], 0.0);
            }
        }
    }
}

TEST(Timing, NoTimingWithoutTheKnownStart) {
    // A preamble followed by noise alone, or by a steady tone: no known start to find, at any point of the search.
    std::vector<float> tone(kLead + 60000, 0.0f);
    for (std::size_t i = kLead; i < tone.size(); ++i) {
        const double frequency = i < kLead + kPreambleSamples ? 615.0 : 889.0;
        tone[i] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate));
    }
    std::vector<double> noise(tone.begin(), tone.end());
    std::fill(noise.begin() + kLead + kPreambleSamples, noise.end(), 0.0);
    for (double& x : noise) {
        x *= sim::kFullScale;
    }
    sim::AddWhiteNoise(noise, sim::NoiseVariance(10.0), 27);
    const std::vector<float> noisy = sim::ToFloat(noise);
    for (const std::int64_t endError : {0, 2000}) {
        EXPECT_FALSE(Acquire(tone, 1.0, endError).timing) << "tone, end off by " << endError;
        EXPECT_FALSE(Acquire(noisy, 1.0, endError).timing) << "noise, end off by " << endError;
    }
}

TEST(Timing, FindsThePreamblesOnsetWhereverTheRunBegan) {
    std::mt19937_64 random(29);
    const Frame frame = sim::RandomFrame(random);
    std::vector<double> signal(kLead, 0.0);
    const auto tx = sim::Transmission(frame);
    signal.insert(signal.end(), tx.begin(), tx.end());
    // In noise, and through a room whose tail, as strong as the direct sound, cuts the steady tone by 10 dB or more.
    const std::vector<double> room = sim::RoomResponse(0.3, 0.0, 50);
    ASSERT_LT(sim::ToneGainDb(room, 615.0), -10.0);
    std::vector<double> roomed = signal;
    sim::Convolve(roomed, room);
    sim::AddWhiteNoise(signal, sim::NoiseVariance(20.0), 30);
    sim::AddWhiteNoise(roomed, sim::NoiseVariance(20.0), 30);
    const auto lead = static_cast<std::int64_t>(kLead);
    for (const auto& [name, samples] : {std::pair{"noise", sim::ToFloat(signal)}, {"room", sim::ToFloat(roomed)}}) {
        // The detector's run starts from 2400 samples before the onset to 800 after it, or earlier where noise began
        // it; the onset is found to a chunk (the sender's filter delays it by about a millisecond).
        for (const std::int64_t runFromOnset : {-6000, -2400, 0, 800}) {
            const std::optional<std::int64_t> onset = FindPreambleOnset(samples, 0, lead + runFromOnset, 1.0);
            ASSERT_TRUE(onset) << name << ", run from the onset " << runFromOnset;
            EXPECT_NEAR(static_cast<double>(*onset - lead), 0.0, 64.0)
                << name << ", run from the onset " << runFromOnset;
        }
        // No quiet before it: the samples begin with the tone.
        const std::span<const float> fromTone = std::span(samples).subspan(kLead + 2000);
        EXPECT_FALSE(FindPreambleOnset(fromTone, lead + 2000, lead + 2400, 1.0)) << name;
        // The samples end before the search does.
        EXPECT_FALSE(FindPreambleOnset(std::span(samples).first(kLead + 4000), 0, lead, 1.0)) << name;
    }
}

} // namespace
} // namespace velmar::receiver
