// The demodulator: exact round trips, impairments alone and together, several transmissions, repair, streaming.
#include "channel.hpp"
#include "demodulator.hpp"
#include "frame_fields.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace velmar {
namespace {

using sim::kFullScale;

std::vector<double> Silence(double seconds) {
    return std::vector<double>(static_cast<std::size_t>(seconds * kSampleRate), 0.0);
}

void Append(std::vector<double>& to, const std::vector<double>& what) {
    to.insert(to.end(), what.begin(), what.end());
}

std::vector<DecodedFrame> Decode(const std::vector<double>& signal) {
    const std::vector<float> samples = sim::ToFloat(signal);
    return DecodeSamples(std::span<const float>(samples));
}

TEST(Demodulator, DecodesEveryFilterSettingAndEarlierPhaseExactly) {
    std::mt19937_64 random(61);
    struct Setting {
        bool filterOn;
        double alpha;
    };
    const Setting settings[] = {{false, 0.2}, {true, 0.05}, {true, 0.1}, {true, 0.2}, {true, 0.5}, {true, 1.0}};
    for (const Setting& setting : settings) {
        for (int output = 1; output <= 5; ++output) {
            const Frame frame = sim::RandomFrame(random);
            // Half of the recordings start with the signal, the others after a random pause.
            const double pause = output % 2 == 0 ? 0.0 : std::uniform_real_distribution<double>(0.0, 2.0)(random);
            std::vector<double> signal = Silence(pause);
            Append(signal, sim::Transmission(frame, setting.filterOn, setting.alpha, output));
            const auto frames = Decode(signal);
            SCOPED_TRACE("filter " + std::to_string(setting.filterOn) + " alpha " + std::to_string(setting.alpha) +
                         " output " + std::to_string(output));
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].bytes, frame);
            EXPECT_TRUE(frames[0].checkGood);
            EXPECT_EQ(frames[0].candidatesTried, 0);
            EXPECT_EQ(frames[0].symbols, FrameSymbols(frame));
            EXPECT_NEAR(frames[0].time, pause, 0.005);
            EXPECT_NEAR(frames[0].dataTime, pause + 1.0, 0.005);
            EXPECT_NEAR(frames[0].rateFactor, 1.0, 1e-4);
            EXPECT_GT(frames[0].esN0Db, 20.0);
        }
    }
}

struct Impairment {
    std::string name;
    double ratio = 1.0;                              // recording clock over sending clock
    double esN0Db = 0.0;                             // 0: no noise
    std::function<void(std::vector<double>&)> chain; // after the noise
};

TEST(Demodulator, SurvivesImpairmentsAloneAndTogether) {
    const auto tilt = [](double db) { return [db](std::vector<double>& x) { sim::Tilt(x, db); }; };
    const auto level = [](double db) { return [db](std::vector<double>& x) { sim::LevelAndClip(x, db); }; };
    const auto emphasisWithClipping = [](std::vector<double>& x) {
        sim::PreEmphasis(x);
        sim::LevelAndClip(x, -6.0); // the pre-emphasised 889 Hz tone still clips
        sim::DeEmphasis(x);
    };
    const Impairment impairments[] = {
        {"white noise at 14 dB", 1.0, 14.0, {}},
        {"voice band-pass", 1.0, 0.0, sim::VoiceBandPass},
        {"tilt +12 dB", 1.0, 0.0, tilt(12.0)},
        {"tilt -12 dB", 1.0, 0.0, tilt(-12.0)},
        {"pre-emphasis", 1.0, 0.0, [](std::vector<double>& x) { sim::PreEmphasis(x); }},
        {"de-emphasis", 1.0, 0.0, [](std::vector<double>& x) { sim::DeEmphasis(x); }},
        {"pre-emphasis, clipping, de-emphasis", 1.0, 0.0, emphasisWithClipping},
        {"level -40 dB", 1.0, 0.0, level(-40.0)},
        {"clipped 12 dB over full scale", 1.0, 0.0, level(12.0)},
        {"clock 2 % slow (15680 Hz)", 0.98, 0.0, {}},
        {"clock 2 % fast (16320 Hz)", 1.02, 0.0, {}},
        {"noise, band-pass, tilt, emphasis, clock 2 % fast, level -30 dB", 1.02, 14.0,
         [&](std::vector<double>& x) {
             sim::VoiceBandPass(x);
             sim::Tilt(x, -12.0);
             emphasisWithClipping(x);
             sim::LevelAndClip(x, -30.0);
         }},
        {"noise, band-pass, tilt, clock 2 % slow, level -10 dB", 0.98, 14.0,
         [&](std::vector<double>& x) {
             sim::VoiceBandPass(x);
             sim::Tilt(x, 12.0);
             sim::LevelAndClip(x, -10.0);
         }},
    };
    std::mt19937_64 random(2012);
    for (const Impairment& impairment : impairments) {
        SCOPED_TRACE(impairment.name);
        for (int trial = 0; trial < 4; ++trial) {
            const Frame frame = sim::RandomFrame(random);
            // 0 to 5 s of the channel's noise (or silence) before and after the transmission.
            std::uniform_real_distribution<double> pause(0.0, 5.0);
            const double before = pause(random);
            std::vector<double> signal = Silence(before);
            Append(signal, sim::Transmission(frame, true, 0.2, 1 + trial));
            Append(signal, Silence(pause(random)));
            if (impairment.ratio != 1.0) {
                signal = sim::Resample(signal, impairment.ratio);
            }
            if (impairment.esN0Db > 0.0) {
                sim::AddWhiteNoise(signal, sim::NoiseVariance(impairment.esN0Db), random());
            }
            if (impairment.chain) {
                impairment.chain(signal);
            }
            const auto frames = Decode(signal);
            ASSERT_EQ(frames.size(), 1u) << "trial " << trial;
            EXPECT_TRUE(frames[0].checkGood) << "trial " << trial;
            EXPECT_EQ(frames[0].bytes, frame) << "trial " << trial;
            EXPECT_NEAR(frames[0].time, before * impairment.ratio, 0.01) << "trial " << trial;
            EXPECT_NEAR(frames[0].rateFactor, 1.0 / impairment.ratio, 2e-4) << "trial " << trial;
        }
    }
}

TEST(Demodulator, HearsThroughEchoesAndRooms) {
    struct Room {
        std::string name;
        std::vector<sim::Echo> echoes;
        double reverberationTime; // 0: no room tail
        double esN0Db;            // 0: no noise
    };
    const Room rooms[] = {
        {"echo 3 ms at half strength", {{0.003, 0.5}}, 0.0, 20.0},
        {"echo one symbol late, 0.625 of the strength, no noise", {{0.020, 0.625}}, 0.0, 0.0},
        {"echo one symbol late at half strength", {{0.021, 0.5}}, 0.0, 20.0},
        {"echo two symbols late at 0.4 of the strength", {{0.041, 0.4}}, 0.0, 20.0},
        {"echo three symbols late at half strength", {{0.062, 0.5}}, 0.0, 20.0},
        {"echo 80 ms at half strength", {{0.080, 0.5}}, 0.0, 20.0},
        {"inverted echo 30 ms at half strength", {{0.030, -0.5}}, 0.0, 20.0},
        {"echoes 15 and 30 ms at half strength", {{0.015, 0.5}, {0.030, 0.5}}, 0.0, 20.0},
        {"room 0.5 s reverberation, tail 6 dB under the direct sound", {}, 0.5, 20.0},
        // Two symbols late, an echo can share the symbol's tone in any phase, and the preamble's steady tone
        // holds it in one fixed phase (which misled the amplitude of 615 Hz).
        {"echo two symbols late at half strength", {{0.042, 0.5}}, 0.0, 20.0},
        {"echo 41 ms at half strength, no noise", {{0.041, 0.5}}, 0.0, 0.0},
        {"echoes 39 and 78 ms at half strength", {{0.039, 0.5}, {0.078, 0.5}}, 0.0, 20.0},
        // One and two symbols late on the alternating tones of the known start: the echo of the tone two before
        // can cancel a known symbol's own below the echo of the one before, so that fewer than 13 of the 16 stand
        // out (the frame is then followed to its check code).
        {"echoes 18 and 36 ms at 0.55 of the strength", {{0.018, 0.55}, {0.036, 0.55}}, 0.0, 20.0},
        {"echoes 18 and 36 ms at 0.55 of the strength, no noise", {{0.018, 0.55}, {0.036, 0.55}}, 0.0, 0.0},
        {"echoes 18 and 36 ms at half strength", {{0.018, 0.5}, {0.036, 0.5}}, 0.0, 20.0},
        {"echoes 38.5 and 77 ms at half strength", {{0.0385, 0.5}, {0.077, 0.5}}, 0.0, 20.0},
    };
    std::mt19937_64 random(1180);
    for (const Room& room : rooms) {
        SCOPED_TRACE(room.name);
        for (int trial = 0; trial < 3; ++trial) {
            const Frame frame = sim::RandomFrame(random);
            std::vector<double> signal = Silence(0.5);
            Append(signal, sim::Transmission(frame, true, 0.2, 1 + trial));
            Append(signal, Silence(0.5));
            sim::AddEchoes(signal, room.echoes);
            if (room.reverberationTime > 0.0) {
                sim::Convolve(signal, sim::RoomResponse(room.reverberationTime, -6.0, random()));
            }
            if (room.esN0Db > 0.0) {
                sim::AddWhiteNoise(signal, sim::NoiseVariance(room.esN0Db), random());
            }
            const auto frames = Decode(signal);
            ASSERT_EQ(frames.size(), 1u) << "trial " << trial;
            EXPECT_TRUE(frames[0].checkGood) << "trial " << trial;
            EXPECT_EQ(frames[0].bytes, frame) << "trial " << trial;
            EXPECT_NEAR(frames[0].time, 0.5, 0.01) << "trial " << trial;
        }
    }
}

TEST(Demodulator, HearsThroughARoomWhoseTailOutweighsTheDirectSound) {
    // The tail 3 dB stronger than the direct sound: the first decisions hold 10 to 40 wrong symbols, too many to learn
    // the channel from, and the tail can hide most of the known start from the slot comparisons or make it match best
    // symbols off. The decisions with feedback, each symbol with what the decided past adds taken away, decode them,
    // from the data start that the preamble's onset tells where the known start misleads, and before the echo passes,
    // whose many sequences tried can fit the check code with a wrong frame in such a room.
    struct Case {
        std::string name;
        double reverberationTime;
        std::uint64_t seed; // of the generator of the frame, the room and the noise
        int skipped;        // transmissions of that generator before this one
    };
    const Case cases[] = {
        {"a known start of which fewer than 10 symbols stand out", 0.8, 2, 0},
        {"a first decision with a bad check code", 0.8, 7, 0},
        {"another first decision with a bad check code", 0.8, 9, 0},
        {"a known start that matches best three symbols late", 0.8, 23, 0},
        {"a known start that is not found at all", 0.3, 3003, 18},
        {"a first decision whose echo passes fit the check code with a wrong frame", 0.8, 3008, 34},
        {"a stream that ends while the window after the preamble's run, which the tail lengthens, is short", 0.8, 3008,
         37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(c.seed);
        Frame frame{};
        std::uint64_t roomSeed = 0;
        std::uint64_t noiseSeed = 0;
        for (int i = 0; i <= c.skipped; ++i) {
            frame = sim::RandomFrame(random);
            roomSeed = random();
            noiseSeed = random();
        }
        std::vector<double> signal = Silence(0.5);
        Append(signal, sim::Transmission(frame));
        Append(signal, Silence(0.5));
        sim::Convolve(signal, sim::RoomResponse(c.reverberationTime, 3.0, roomSeed));
        sim::AddWhiteNoise(signal, sim::NoiseVariance(20.0), noiseSeed);
        const auto frames = Decode(signal);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].checkGood);
        EXPECT_EQ(frames[0].bytes, frame);
        EXPECT_TRUE(frames[0].echoesCancelled);
        EXPECT_NEAR(frames[0].time, 0.5, 0.02); // the data start where the decisions held from
    }
}

TEST(Demodulator, HearsAPreambleThatARoomCuts) {
    // Rooms of 0.3 s reverberation whose tail, as strong as the direct sound, cancels 10 to 17 dB of the
    // preamble's steady 615 Hz tone (seeds found among the first 100), at Es/N0 20 dB.
    std::mt19937_64 random(2400);
    for (const std::uint64_t seed : {50u, 69u, 93u}) {
        SCOPED_TRACE("room seed " + std::to_string(seed));
        const std::vector<double> room = sim::RoomResponse(0.3, 0.0, seed);
        ASSERT_LT(sim::ToneGainDb(room, 615.0), -10.0);
        const Frame frame = sim::RandomFrame(random);
        std::vector<double> signal = Silence(0.5);
        Append(signal, sim::Transmission(frame));
        Append(signal, Silence(0.5));
        sim::Convolve(signal, room);
        sim::AddWhiteNoise(signal, sim::NoiseVariance(20.0), random());
        const auto frames = Decode(signal);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].checkGood);
        EXPECT_EQ(frames[0].bytes, frame);
    }
}

TEST(Demodulator, HoldsWhereACodecDropsSymbolsLevels) {
    // A voice codec after a noisy radio link now and then loses a symbol's level, its noise with it: 1 in 10
    // symbols at random, by 6, 10 and 15 dB, at Es/N0 9 dB. The decoder must keep up with the reference
    // receiver that knows the timing and compares each symbol's three tones (which the drops do not touch) and
    // do better than it by the frame's structure. With each tone taken at its level only, 18 and 17 of these 20
    // decoded at 10 and 15 dB, and one came out a wrong frame with a good check code.
    struct Case {
        double dropDb;
        int fewest; // of 20
    };
    for (const Case c : {Case{6.0, 20}, Case{10.0, 19}, Case{15.0, 19}}) {
        SCOPED_TRACE("drops of " + std::to_string(c.dropDb) + " dB");
        // The frames and channels of bench/decoder_drop_curve's point.
        std::mt19937_64 random(static_cast<std::uint64_t>(100 * c.dropDb + 9));
        int decoded = 0;
        int reference = 0;
        for (int i = 0; i < 20; ++i) {
            const Frame frame = sim::RandomFrame(random);
            const std::uint64_t dropSeed = random();
            std::vector<double> signal = Silence(0.5);
            Append(signal, sim::Transmission(frame));
            Append(signal, Silence(0.5));
            sim::AddWhiteNoise(signal, sim::NoiseVariance(9.0), random());
            sim::DropSymbols(signal, kSampleRate / 2, frame, c.dropDb, 0.1, dropSeed);
            reference += sim::IdealEnergyReceives(signal, kSampleRate / 2, frame) ? 1 : 0;
            for (const DecodedFrame& got : Decode(signal)) {
                EXPECT_TRUE(!got.checkGood || got.bytes == frame) << i;
                decoded += got.checkGood && got.bytes == frame ? 1 : 0;
            }
        }
        EXPECT_GE(decoded, c.fewest);
        EXPECT_GE(decoded, reference);
    }
}

TEST(Demodulator, ReportsNoCutTransmissionForAMissedTransmissionsClosingTone) {
    // A transmission whose preamble was missed (the recording starts after it, or a room's tail hid it) leaves
    // its closing tone, which after the windows' trail and a room's reverberation makes a run of 615 Hz of half
    // a preamble or more. With the stream ending soon after, it was reported as a cut transmission with none of
    // its symbols. A cut preamble or known start is still reported (CutRecordingsNeitherCrashNorInventFrames).
    struct Case {
        std::string name;
        double reverberationTime; // 0: no room
        double reverberantDb;
        std::uint64_t seed;
        bool withPreamble;
    };
    const Case cases[] = {
        {"recording starts after the preamble", 0.0, 0.0, 1, false},
        {"after the preamble, room 0.8 s with a tail as strong as the direct sound", 0.8, 0.0, 4, false},
        {"room 0.8 s with the tail 3 dB over the direct sound", 0.8, 3.0, 3, true},
        {"room 0.8 s with the tail 3 dB over the direct sound, another", 0.8, 3.0, 6, true},
    };
    std::mt19937_64 random(77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame frame = sim::RandomFrame(random);
        std::vector<double> transmission = sim::Transmission(frame);
        if (!c.withPreamble) {
            transmission.erase(transmission.begin(), transmission.begin() + kPreambleSamples);
        }
        std::vector<double> signal = Silence(0.5);
        Append(signal, transmission);
        Append(signal, Silence(0.5));
        if (c.reverberationTime > 0.0) {
            sim::Convolve(signal, sim::RoomResponse(c.reverberationTime, c.reverberantDb, c.seed));
        }
        sim::AddWhiteNoise(signal, sim::NoiseVariance(20.0), c.seed + 1000);
        for (const DecodedFrame& got : Decode(signal)) {
            EXPECT_GT(got.symbolsReceived, 0) << "at " << got.time << " s";
            EXPECT_TRUE(!got.checkGood || got.bytes == frame);
        }
    }
}

TEST(Demodulator, EstimatesTheSignalToNoiseRatio) {
    std::mt19937_64 random(5);
    for (const double esN0 : {10.0, 14.0, 18.0}) {
        double sum = 0.0;
        for (int trial = 0; trial < 8; ++trial) {
            std::vector<double> signal = sim::Transmission(sim::RandomFrame(random));
            sim::AddWhiteNoise(signal, sim::NoiseVariance(esN0), random());
            const auto frames = Decode(signal);
            ASSERT_EQ(frames.size(), 1u);
            sum += frames[0].esN0Db;
        }
        EXPECT_NEAR(sum / 8.0, esN0, 1.0);
    }
}

TEST(Demodulator, FindsEveryTransmissionOfAStreamFedInAnyPieces) {
    std::mt19937_64 random(77);
    std::vector<Frame> sent;
    std::vector<double> starts;
    std::vector<double> signal = Silence(0.7);
    for (int i = 0; i < 4; ++i) {
        sent.push_back(sim::RandomFrame(random));
        starts.push_back(static_cast<double>(signal.size()) / kSampleRate);
        Append(signal, sim::Transmission(sent.back(), true, 0.2, i + 1));
        // Back to back, then pauses of up to 3 s.
        Append(signal, Silence(i == 0 ? 0.0 : std::uniform_real_distribution<double>(0.05, 3.0)(random)));
    }
    sim::AddWhiteNoise(signal, sim::NoiseVariance(16.0), 3);
    const std::vector<float> samples = sim::ToFloat(signal);

    Demodulator demodulator;
    std::vector<DecodedFrame> frames;
    std::size_t at = 0;
    std::uniform_int_distribution<std::size_t> piece(1, 40000);
    while (at < samples.size()) {
        const std::size_t n = std::min(piece(random), samples.size() - at);
        demodulator.Push(std::span(samples).subspan(at, n));
        at += n;
        for (DecodedFrame& frame : demodulator.TakeFrames()) {
            frames.push_back(frame);
        }
    }
    demodulator.Finish();
    for (DecodedFrame& frame : demodulator.TakeFrames()) {
        frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(frames[i].bytes, sent[i]) << i;
        EXPECT_TRUE(frames[i].checkGood) << i;
        EXPECT_NEAR(frames[i].time, starts[i], 0.005) << i;
    }
    // The same samples in one piece give the same frames.
    const auto whole = DecodeSamples(std::span<const float>(samples));
    ASSERT_EQ(whole.size(), frames.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i].bytes, frames[i].bytes);
        EXPECT_DOUBLE_EQ(whole[i].time, frames[i].time);
    }
}

TEST(Demodulator, DecodesTheChannelsOfARecordingTogether) {
    std::mt19937_64 random(78);
    std::vector<Frame> sent;
    std::vector<double> starts;
    std::vector<double> left = Silence(0.6);
    std::vector<double> right = Silence(0.6);
    for (int i = 0; i < 4; ++i) {
        sent.push_back(sim::RandomFrame(random));
        starts.push_back(static_cast<double>(left.size()) / kSampleRate);
        const auto transmission = sim::Transmission(sent.back(), true, 0.2, i + 1);
        Append(left, transmission);
        std::vector<double> louder = transmission;
        for (double& x : louder) {
            x *= 2.0;
        }
        if (i == 1) {
            // The louder channel's preamble stands out more, but its data is lost: the other channel has it.
            std::fill(louder.begin() + kPreambleSamples + 2000, louder.begin() + kPreambleSamples + 30000, 0.0);
        }
        if (i == 3) {
            louder.assign(louder.size(), 0.0); // heard on the left only
        }
        Append(right, louder);
        const auto pause = Silence(i == 0 ? 0.0 : std::uniform_real_distribution<double>(0.05, 2.0)(random));
        Append(left, pause);
        Append(right, pause);
    }
    // The recording stops inside a fifth transmission, on both channels.
    const auto cut = sim::Transmission(sim::RandomFrame(random), true, 0.2, 5);
    Append(left, std::vector<double>(cut.begin(), cut.begin() + 30000));
    Append(right, std::vector<double>(cut.begin(), cut.begin() + 30000));
    sim::AddWhiteNoise(left, sim::NoiseVariance(10.0), 4);
    sim::AddWhiteNoise(right, sim::NoiseVariance(10.0), 5);
    const std::vector<std::vector<float>> channels{sim::ToFloat(left), sim::ToFloat(right)};

    // Fed in uneven pieces.
    const auto decode = [&](std::size_t count) {
        MultiChannelDemodulator demodulator(static_cast<int>(count));
        std::vector<DecodedFrame> frames;
        std::uniform_int_distribution<std::size_t> piece(1, 30000);
        for (std::size_t at = 0; at < channels[0].size();) {
            const std::size_t n = std::min(piece(random), channels[0].size() - at);
            std::vector<std::vector<float>> pieces;
            for (std::size_t c = 0; c < count; ++c) {
                pieces.emplace_back(channels[c].begin() + static_cast<std::ptrdiff_t>(at),
                                    channels[c].begin() + static_cast<std::ptrdiff_t>(at + n));
            }
            demodulator.Push(pieces);
            at += n;
            for (const DecodedFrame& frame : demodulator.TakeFrames()) {
                frames.push_back(frame);
            }
        }
        demodulator.Finish();
        for (const DecodedFrame& frame : demodulator.TakeFrames()) {
            frames.push_back(frame);
        }
        return frames;
    };

    // One channel alone decodes exactly as the plain demodulator does.
    const auto alone = decode(1);
    const auto plain = DecodeSamples(std::span<const float>(channels[0]));
    ASSERT_EQ(alone.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(alone[i].bytes, plain[i].bytes);
        EXPECT_EQ(alone[i].checkGood, plain[i].checkGood);
        EXPECT_EQ(alone[i].symbolsReceived, plain[i].symbolsReceived);
        EXPECT_DOUBLE_EQ(alone[i].time, plain[i].time);
        EXPECT_DOUBLE_EQ(alone[i].esN0Db, plain[i].esN0Db);
        EXPECT_DOUBLE_EQ(alone[i].rateFactor, plain[i].rateFactor);
    }

    // Both channels: every transmission once, from the channel that has it whole; the cut one as cut.
    const auto both = decode(2);
    ASSERT_EQ(both.size(), sent.size() + 1);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(both[i].bytes, sent[i]);
        EXPECT_TRUE(both[i].checkGood);
        EXPECT_NEAR(both[i].time, starts[i], 0.005);
    }
    EXPECT_LT(both.back().symbolsReceived, kSymbolCount);
    // The same as decoding each channel fully and merging, apart from which good copy reports a transmission.
    const auto merged = MergeChannels({plain, DecodeSamples(std::span<const float>(channels[1]))});
    ASSERT_EQ(merged.size(), both.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].bytes, both[i].bytes) << i;
        EXPECT_EQ(merged[i].symbolsReceived, both[i].symbolsReceived) << i;
    }
}

TEST(Demodulator, DecodesEitherOfTwoChannelsExactlyAsAlone) {
    // The channels' input filters run side by side; each must still give what it gives alone, to the last bit.
    std::mt19937_64 random(79);
    std::vector<double> signal = Silence(0.45);
    for (int i = 0; i < 3; ++i) {
        Append(signal, sim::Transmission(sim::RandomFrame(random), true, 0.2, i + 1));
        Append(signal, Silence(0.3 + 0.4 * i));
    }
    sim::AddWhiteNoise(signal, sim::NoiseVariance(9.0), 6); // some need the repair
    std::vector<double> noise(signal.size(), 0.0);
    sim::AddWhiteNoise(noise, sim::NoiseVariance(9.0), 7);
    const std::vector<float> transmissions = sim::ToFloat(signal);
    const std::vector<float> quiet = sim::ToFloat(noise);
    const auto alone = DecodeSamples(std::span<const float>(transmissions));
    ASSERT_EQ(alone.size(), 3u);
    for (const std::size_t side : {0u, 1u}) {
        SCOPED_TRACE("transmissions on channel " + std::to_string(side));
        std::vector<std::vector<float>> channels{quiet, quiet};
        channels[side] = transmissions;
        MultiChannelDemodulator demodulator(2);
        // In pieces of odd lengths, which the filters' blocks of 256 samples do not divide.
        for (std::size_t at = 0; at < transmissions.size(); at += 3001) {
            std::vector<std::vector<float>> pieces;
            for (const auto& channel : channels) {
                pieces.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(at),
                                    channel.begin() + static_cast<std::ptrdiff_t>(std::min(at + 3001, channel.size())));
            }
            demodulator.Push(pieces);
        }
        demodulator.Finish();
        const auto both = demodulator.TakeFrames();
        ASSERT_EQ(both.size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            EXPECT_EQ(both[i].bytes, alone[i].bytes) << i;
            EXPECT_EQ(both[i].symbols, alone[i].symbols) << i;
            EXPECT_EQ(both[i].checkGood, alone[i].checkGood) << i;
            EXPECT_EQ(both[i].candidatesTried, alone[i].candidatesTried) << i;
            EXPECT_DOUBLE_EQ(both[i].time, alone[i].time) << i;
            EXPECT_EQ(both[i].esN0Db, alone[i].esN0Db) << i;
            EXPECT_EQ(both[i].rateFactor, alone[i].rateFactor) << i;
        }
    }
}

TEST(Demodulator, TakesNoClosingToneForAnotherTransmission) {
    // The detection windows trail the signal, so a closing tone's run of 615 Hz can end after the transmission
    // it belongs to. Taken for a preamble, the noise after it now and then passed for a known start: these
    // seeds gave a frame that was never sent between two transmissions, lost the second one behind it, or a cut
    // frame after the last. Two transmissions 0.5 s apart at Es/N0 12 dB, on one channel and on two (the other
    // 6 dB weaker with noise of its own, as a recorder with both inputs on one receiver).
    for (const std::uint64_t seed : {1769u, 2339u, 1450u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        const Frame sent[] = {sim::RandomFrame(random), sim::RandomFrame(random)};
        std::vector<double> left = Silence(0.3);
        double starts[2] = {};
        for (int i = 0; i < 2; ++i) {
            starts[i] = static_cast<double>(left.size()) / kSampleRate;
            Append(left, sim::Transmission(sent[i], true, 0.2, i + 1));
            Append(left, Silence(0.5));
        }
        std::vector<double> right = left;
        for (double& x : right) {
            x *= 0.5;
        }
        sim::AddWhiteNoise(left, sim::NoiseVariance(12.0), seed);
        sim::AddWhiteNoise(right, sim::NoiseVariance(12.0), seed + 1);
        const std::vector<std::vector<float>> channels{sim::ToFloat(left), sim::ToFloat(right)};
        MultiChannelDemodulator both(2);
        both.Push(channels);
        both.Finish();
        const std::pair<const char*, std::vector<DecodedFrame>> decoded[] = {
            {"one channel", DecodeSamples(std::span<const float>(channels[0]))}, {"two channels", both.TakeFrames()}};
        for (const auto& [name, frames] : decoded) {
            SCOPED_TRACE(name);
            EXPECT_EQ(frames.size(), 2u);
            for (std::size_t i = 0; i < std::min<std::size_t>(frames.size(), 2); ++i) {
                EXPECT_EQ(frames[i].bytes, sent[i]) << i;
                EXPECT_TRUE(frames[i].checkGood) << i;
                EXPECT_NEAR(frames[i].time, starts[i], 0.005) << i;
            }
        }
    }
}

TEST(Demodulator, RepairsWeakFramesByTheCheckCodeAndNeverToAWrongFrame) {
    std::mt19937_64 random(9);
    int repaired = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const Frame frame = sim::RandomFrame(random);
        std::vector<double> signal = sim::Transmission(frame);
        sim::AddWhiteNoise(signal, sim::NoiseVariance(8.5), random());
        const auto frames = Decode(signal);
        ASSERT_LE(frames.size(), 1u);
        if (frames.empty()) {
            continue;
        }
        const DecodedFrame& got = frames[0];
        EXPECT_EQ(got.checkGood, CheckCodeGood(got.bytes));
        if (got.checkGood) {
            EXPECT_EQ(got.bytes, frame) << "trial " << trial;
        }
        if (got.repairedSymbols > 0) {
            ++repaired;
            EXPECT_GE(got.candidatesTried, 1);
            EXPECT_TRUE(got.checkGood);
        }
        if (!got.checkGood) {
            EXPECT_GT(got.candidatesTried, 0);
        }
    }
    EXPECT_GT(repaired, 0);
}

TEST(Demodulator, CutRecordingsNeitherCrashNorInventFrames) {
    std::mt19937_64 random(4);
    const Frame frame = sim::RandomFrame(random);
    const std::vector<double> full = sim::Transmission(frame);
    // The recording starts 0.4 s into the preamble: still found.
    {
        const std::vector<double> late(full.begin() + 6400, full.end());
        const auto frames = Decode(late);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].bytes, frame);
        EXPECT_NEAR(frames[0].dataTime, 0.6, 0.005);
    }
    // The recording stops inside the data, or inside the preamble: no frame passes the check.
    for (const std::size_t end : {8000u, 17000u, 30000u, 50000u, 54000u}) {
        const std::vector<double> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(end));
        for (const DecodedFrame& got : Decode(cut)) {
            EXPECT_FALSE(got.checkGood) << end;
        }
    }
    // A recording cut anywhere after the preamble reports the transmission with the symbols it holds, every one
    // of them right, the bytes whose symbols all arrived, and how many arrived; no check code.
    const auto symbols = FrameSymbols(frame);
    struct Cut {
        std::size_t end;   // samples kept
        int fewestSymbols; // at least this many symbols arrived whole
    };
    const Cut cuts[] = {{16300, 0}, {21000, 0}, {22000, 18}, {32000, 48}, {44000, 85}, {56000, 120}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE("cut at sample " + std::to_string(c.end));
        std::vector<double> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.end));
        sim::AddWhiteNoise(cut, sim::NoiseVariance(25.0), c.end);
        const auto frames = Decode(cut);
        ASSERT_EQ(frames.size(), 1u);
        const DecodedFrame& got = frames[0];
        EXPECT_FALSE(got.checkGood);
        // Without the known start, the time comes from the detection of the preamble, to about a block.
        EXPECT_NEAR(got.time, 0.0, got.symbolsReceived > 0 ? 0.01 : 0.05);
        EXPECT_GE(got.symbolsReceived, c.fewestSymbols);
        EXPECT_LT(got.symbolsReceived, kSymbolCount);
        // Whole symbols only: the last one received ends before the recording does.
        int length = 0;
        for (int k = 0; k < got.symbolsReceived; ++k) {
            EXPECT_EQ(got.symbols[static_cast<std::size_t>(k)], symbols[static_cast<std::size_t>(k)]) << k;
            length += kToneSymbols[symbols[static_cast<std::size_t>(k)]].samples;
        }
        EXPECT_LE(kPreambleSamples + length, static_cast<int>(c.end));
        for (int byte = 0; byte < got.symbolsReceived / 8; ++byte) {
            EXPECT_EQ(got.bytes[static_cast<std::size_t>(byte)], frame[static_cast<std::size_t>(byte)]) << byte;
        }
    }
    EXPECT_TRUE(Decode({}).empty());
}

} // namespace
} // namespace velmar
