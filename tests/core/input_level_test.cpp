// The input level meter: levels in dB of full scale, and when clipping and silence are told.
#include "input_level.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace velmar {
namespace {

using Kind = InputNotice::Kind;

std::vector<std::int16_t> Sine(double seconds, double amplitude) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 615 * i / 16000.0)));
    }
    return samples;
}

std::vector<std::int16_t> Constant(double seconds, std::int16_t value) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), value);
}

TEST(InputLevel, MeasuresPeakAndRmsPerQuarterSecondInPiecesOfAnySize) {
    const std::vector<std::int16_t> sine = Sine(1.0, 16384);
    InputLevel whole;
    whole.Add(sine);
    InputLevel pieces;
    for (std::size_t at = 0, size = 1; at < sine.size(); at += size, size = size * 3 % 1009 + 1) {
        pieces.Add(std::span(sine).subspan(at, std::min(size, sine.size() - at)));
    }
    const std::vector<LevelBlock> blocks = whole.TakeBlocks();
    const std::vector<LevelBlock> pieceBlocks = pieces.TakeBlocks();
    ASSERT_EQ(blocks.size(), 4u);
    ASSERT_EQ(pieceBlocks.size(), 4u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_DOUBLE_EQ(blocks[i].endTime, 0.25 * double(i + 1));
        EXPECT_NEAR(blocks[i].peakDbfs, -6.02, 0.01); // half of full scale
        EXPECT_NEAR(blocks[i].rmsDbfs, -9.03, 0.01);  // and 3 dB less for a sine
        EXPECT_EQ(blocks[i].clipped, 0u);
        EXPECT_DOUBLE_EQ(pieceBlocks[i].peakDbfs, blocks[i].peakDbfs);
        EXPECT_NEAR(pieceBlocks[i].rmsDbfs, blocks[i].rmsDbfs, 1e-9);
    }
    EXPECT_TRUE(whole.TakeNotices().empty());
    EXPECT_TRUE(whole.TakeBlocks().empty()) << "each block is handed over once";

    InputLevel zeros;
    zeros.Add(Constant(0.25, 0));
    const LevelBlock silent = zeros.TakeBlocks().at(0);
    EXPECT_TRUE(std::isinf(silent.peakDbfs) && silent.peakDbfs < 0);
    EXPECT_TRUE(std::isinf(silent.rmsDbfs) && silent.rmsDbfs < 0);
}

// Silence is every sample at or below -60 dBFS (a magnitude of 32) for 5 s; told once, and sound coming back too.
TEST(InputLevel, TellsSilenceAfterFiveSecondsAndWhenSoundComesBack) {
    struct Case {
        const char* name;
        std::int16_t quiet; // the level of the quiet part
        bool silence;
    };
    for (const Case& c : {Case{"zeros", 0, true}, Case{"hiss at -70 dBFS", 10, true}, Case{"at -60.2 dBFS", 32, true},
                          Case{"at -58 dBFS", 41, false}}) {
        SCOPED_TRACE(c.name);
        InputLevel level;
        level.Add(Sine(2.0, 8000));
        level.Add(Constant(4.75, c.quiet));
        EXPECT_TRUE(level.TakeNotices().empty()) << "4.75 s of quiet is not yet silence";
        level.Add(Constant(5.25, c.quiet));
        std::vector<InputNotice> notices = level.TakeNotices();
        if (!c.silence) {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_EQ(notices.size(), 1u) << "told once however long it lasts";
        EXPECT_EQ(notices[0].kind, Kind::Silence);
        EXPECT_DOUBLE_EQ(notices[0].time, 2.0);
        EXPECT_DOUBLE_EQ(notices[0].seconds, 5.0);
        level.Add(Sine(1.0, 8000));
        notices = level.TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, Kind::SoundBack);
        EXPECT_DOUBLE_EQ(notices[0].time, 12.0);
        EXPECT_DOUBLE_EQ(notices[0].seconds, 10.0);
        // A second silence is told again.
        level.Add(Constant(5.0, c.quiet));
        notices = level.TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, Kind::Silence);
        EXPECT_DOUBLE_EQ(notices[0].time, 13.0);
    }
}

// Clipping is told at once, then at most every 5 s with the count since the last notice; none is left untold.
TEST(InputLevel, TellsClippingAtOnceThenEveryFiveSeconds) {
    InputLevel level;
    std::vector<std::int16_t> clipped = Sine(0.25, 8000);
    clipped[10] = 32767;
    clipped[20] = -32768;
    clipped[30] = 32766; // not full scale
    level.Add(clipped);
    std::vector<InputNotice> notices = level.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, Kind::Clipping);
    EXPECT_EQ(notices[0].clipped, 2u);
    EXPECT_DOUBLE_EQ(notices[0].time, 0.25);
    EXPECT_DOUBLE_EQ(notices[0].seconds, 0.25);
    EXPECT_EQ(level.TakeBlocks().at(0).clipped, 2u);

    // 12 s of one clipped sample per block: told at 5.25 and 10.25 s, 20 samples each.
    std::vector<std::int16_t> block = Sine(0.25, 8000);
    block[100] = -32768;
    for (int i = 0; i < 48; ++i) {
        level.Add(block);
    }
    notices = level.TakeNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_DOUBLE_EQ(notices[0].time, 5.25);
    EXPECT_EQ(notices[0].clipped, 20u);
    EXPECT_DOUBLE_EQ(notices[0].seconds, 5.0);
    EXPECT_DOUBLE_EQ(notices[1].time, 10.25);
    EXPECT_EQ(notices[1].clipped, 20u);

    // The clipping stops: the 8 clipped samples since 10.25 s are still told, 5 s after the last notice.
    level.Add(Sine(2.75, 8000));
    EXPECT_TRUE(level.TakeNotices().empty());
    level.Add(Sine(0.25, 8000));
    notices = level.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_DOUBLE_EQ(notices[0].time, 15.25);
    EXPECT_EQ(notices[0].clipped, 8u);
    EXPECT_DOUBLE_EQ(notices[0].seconds, 5.0);
    level.Add(Sine(20.0, 8000));
    EXPECT_TRUE(level.TakeNotices().empty());
}

} // namespace
} // namespace velmar
