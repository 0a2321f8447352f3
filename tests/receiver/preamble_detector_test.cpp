// Preamble detection on a table of onsets and tails: where a candidate starts and ends, and what is no preamble.
#include "channel.hpp"
#include "preamble_detector.hpp"

#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <string>

namespace velmar::receiver {
namespace {

// The candidates of a stream fed in pieces of `piece` samples (at most up to the end of each block, as the
// stream decoder feeds it), then ended.
std::vector<Candidate> Detect(const std::vector<float>& samples, std::size_t piece = 4096) {
    PreambleDetector detector;
    std::vector<Candidate> found;
    std::size_t at = 0;
    while (at < samples.size()) {
        const std::size_t count =
            std::min({piece, samples.size() - at, static_cast<std::size_t>(detector.BlockRemaining())});
        at += count;
        if (const auto candidate =
                detector.Push(std::span(samples).subspan(at - count, count), static_cast<std::int64_t>(at), -1)) {
            found.push_back(*candidate);
        }
    }
    if (const auto candidate = detector.Finish()) {
        found.push_back(*candidate);
    }
    return found;
}

std::vector<double> Tone(double frequency, double seconds) {
    std::vector<double> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 30000.0 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate);
    }
    return x;
}

struct Stream {
    std::vector<double> signal;
    std::int64_t dataStart = -1; // where the first data symbol starts, -1 without one
};

// `before` samples of silence, then what `make` gives, `after` samples of silence; noise at `esN0Db` (0: none).
Stream Build(std::size_t before, const std::vector<double>& what, std::size_t after, double esN0Db, bool transmission) {
    Stream stream;
    stream.signal.assign(before, 0.0);
    stream.signal.insert(stream.signal.end(), what.begin(), what.end());
    stream.signal.resize(stream.signal.size() + after, 0.0);
    if (esN0Db > 0.0) {
        sim::AddWhiteNoise(stream.signal, sim::NoiseVariance(esN0Db), 4);
    }
    stream.dataStart = transmission ? static_cast<std::int64_t>(before) + kPreambleSamples : -1;
    return stream;
}

// The first candidate is the preamble, ending where the timing searches for the data; any other (the closing
// tone, which with the windows' trail makes a run of its own) begins inside the transmission, where the stream
// decoder, having decoded it, skips it.
void ExpectPreambleThenOnlyItsTail(const std::vector<Candidate>& found, const Stream& stream, std::size_t onset,
                                   std::size_t length) {
    ASSERT_GE(found.size(), 1u);
    const Candidate& preamble = found[0];
    EXPECT_GE(stream.dataStart, preamble.preambleEnd - kSearchBefore);
    EXPECT_LE(stream.dataStart, preamble.preambleEnd + kSearchAfter);
    // The start to within a window: the decoder measures the preamble's level from two blocks after it.
    EXPECT_NEAR(static_cast<double>(preamble.runStart), static_cast<double>(onset), kBlock * kWindowBlocks);
    EXPECT_GT(preamble.strength, kPresence);
    for (std::size_t i = 1; i < found.size(); ++i) {
        EXPECT_GT(found[i].runStart, stream.dataStart) << "candidate " << i;
        EXPECT_LT(found[i].runStart + kRunStartLead, static_cast<std::int64_t>(onset + length)) << "candidate " << i;
    }
}

TEST(PreambleDetector, FindsEachPreambleWhereTheTimingSearchesForItsData) {
    std::mt19937_64 random(8);
    const Frame frame = sim::RandomFrame(random);
    const std::vector<double> transmission = sim::Transmission(frame);
    struct Case {
        std::size_t onset; // samples of silence before the transmission
        double esN0Db;     // 0: no noise
        std::size_t piece; // samples pushed at a time
    };
    // Onsets at the stream's start, on a block boundary, one sample on either side, and anywhere; clean and in
    // noise down to 8 dB; in pieces of one sample up to a whole block and more.
    const Case cases[] = {{0, 0.0, 4096},    {1, 0.0, 4096},   {399, 0.0, 1},      {400, 0.0, 400},
                          {401, 12.0, 4096}, {12345, 8.0, 97}, {16000, 8.0, 4096}, {40001, 0.0, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE("onset " + std::to_string(c.onset) + ", Es/N0 " + std::to_string(c.esN0Db));
        const Stream stream = Build(c.onset, transmission, 8000, c.esN0Db, true);
        ExpectPreambleThenOnlyItsTail(Detect(sim::ToFloat(stream.signal), c.piece), stream, c.onset,
                                      transmission.size());
    }
}

TEST(PreambleDetector, TakesNoShortOrOutvoicedToneForAPreamble) {
    struct Case {
        std::string name;
        std::vector<double> what;
        std::size_t after; // silence after it
        double esN0Db;
        std::size_t want;
    };
    std::vector<double> otherTones = Tone(470.0, 1.0);
    const std::vector<double> high = Tone(889.0, 1.0);
    otherTones.insert(otherTones.end(), high.begin(), high.end());
    std::vector<double> mixed = Tone(615.0, 1.0);
    const std::vector<double> low = Tone(470.0, 1.0);
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        mixed[i] += low[i];
    }
    // 14 windows of 8 blocks take a tone of 7 blocks (175 ms) in silence, a little more in noise. The closing
    // tone (250 ms) is longer: the stream decoder knows it as part of the transmission it ends.
    const Case cases[] = {
        {"150 ms of 615 Hz", Tone(615.0, 0.15), 8000, 0.0, 0},
        {"175 ms of 615 Hz in noise", Tone(615.0, 0.175), 8000, 12.0, 0},
        {"200 ms of 615 Hz in noise", Tone(615.0, 0.2), 8000, 12.0, 1},
        {"470 and 889 Hz", otherTones, 8000, 0.0, 0},
        {"615 Hz no stronger than 470 Hz", mixed, 8000, 0.0, 0},
        {"a second of 615 Hz", Tone(615.0, 1.0), 8000, 8.0, 1},
        // The stream ends inside the preamble: Finish gives the run that is still going on.
        {"stream ends in the preamble", Tone(615.0, 0.7), 0, 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream stream = Build(4000, c.what, c.after, c.esN0Db, false);
        EXPECT_EQ(Detect(sim::ToFloat(stream.signal)).size(), c.want);
    }
}

TEST(PreambleDetector, ARoomsTailDoesNotEndThePreambleEarly) {
    // A reverberant tail as strong as the direct sound cancels much of the steady tone; the run holds on and
    // still ends where the timing finds the data.
    std::mt19937_64 random(12);
    const Frame frame = sim::RandomFrame(random);
    const std::vector<double> transmission = sim::Transmission(frame);
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("room " + std::to_string(seed));
        Stream stream = Build(8000, transmission, 8000, 0.0, true);
        sim::Convolve(stream.signal, sim::RoomResponse(0.5, 0.0, seed));
        sim::AddWhiteNoise(stream.signal, sim::NoiseVariance(20.0), seed);
        ExpectPreambleThenOnlyItsTail(Detect(sim::ToFloat(stream.signal)), stream, 8000, transmission.size());
    }
}

TEST(PreambleDetector, NothingInsideAQuietStretch) {
    // Windows that end before `quietUntil` (a transmission already decoded) take no part.
    const Stream stream = Build(4000, Tone(615.0, 1.0), 8000, 0.0, false);
    const std::vector<float> samples = sim::ToFloat(stream.signal);
    PreambleDetector detector;
    int found = 0;
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        const std::size_t count = std::min<std::size_t>(kBlock, samples.size() - at);
        found += detector.Push(std::span(samples).subspan(at, count), static_cast<std::int64_t>(at + count),
                               static_cast<std::int64_t>(samples.size()))
                     ? 1
                     : 0;
    }
    found += detector.Finish() ? 1 : 0;
    EXPECT_EQ(found, 0);
}

} // namespace
} // namespace velmar::receiver
