// The decoder's sensitivity held in a gate: a fixed, seeded batch of transmissions at a few Es/N0 points must
// decode at least the rate the decoder's curve shows (docs/performance.md), less a margin. The batch is the
// first frames of each point of bench/decoder_curve, so a failure here can be looked at there.
#include "channel.hpp"
#include "demodulator.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace velmar {
namespace {

// One trial as the curve makes it: half a second of noise on each side of the transmission.
bool Decodes(const Frame& frame, double esN0Db, bool voiceChannel, std::uint64_t seed) {
    std::vector<double> signal(8000, 0.0);
    const auto tx = sim::Transmission(frame);
    signal.insert(signal.end(), tx.begin(), tx.end());
    signal.resize(signal.size() + 8000, 0.0);
    sim::AddWhiteNoise(signal, sim::NoiseVariance(esN0Db), seed);
    if (voiceChannel) {
        sim::VoiceBandPass(signal);
        sim::Tilt(signal, 12.0);
    }
    const std::vector<float> samples = sim::ToFloat(signal);
    for (const DecodedFrame& got : DecodeSamples(std::span<const float>(samples))) {
        if (got.checkGood && got.bytes == frame) {
            return true;
        }
    }
    return false;
}

struct Point {
    int esN0Db;
    double white;  // success rate of the curve in white noise, 300 frames
    double voice;  // through the voice band-pass with a 12 dB tilt
    int frames;    // of this batch
    double margin; // below the curve's rate that still passes
};

TEST(DecoderSensitivity, DecodesAtLeastWhatItsCurveShows) {
    // The curve's rates; each margin is about two standard deviations of a batch this size (the batch itself is
    // fixed, so it passes or fails the same every time: the margin leaves room for changes that keep the curve).
    // Today the batch decodes 37 and 37 of 40 at 8 dB, 39 and 38 of 40 at 9 dB, 20 and 20 of 20 at 10 dB.
    const Point points[] = {
        {8, 0.950, 0.883, 40, 0.08},
        {9, 0.990, 0.963, 40, 0.06},
        {10, 1.000, 0.990, 20, 0.05},
    };
    for (const Point& point : points) {
        std::mt19937_64 random(static_cast<std::uint64_t>(point.esN0Db));
        int white = 0;
        int voice = 0;
        for (int i = 0; i < point.frames; ++i) {
            const Frame frame = sim::RandomFrame(random);
            white += Decodes(frame, point.esN0Db, false, random()) ? 1 : 0;
            voice += Decodes(frame, point.esN0Db, true, random()) ? 1 : 0;
        }
        const double frames = point.frames;
        SCOPED_TRACE(std::to_string(point.esN0Db) + " dB");
        EXPECT_GE(white / frames, point.white - point.margin) << white << " of " << point.frames << " in white noise";
        EXPECT_GE(voice / frames, point.voice - point.margin)
            << voice << " of " << point.frames << " through the voice channel";
        std::printf("%d dB: white noise %d of %d, voice channel %d of %d\n", point.esN0Db, white, point.frames, voice,
                    point.frames);
    }
}

} // namespace
} // namespace velmar
