// The WAVE file and the sample table: constant layout, content, and every way writing them can fail.
#include "file_error.hpp"
#include "wave_file.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;

Frame StartFrame() {
    TransmitArray MasPer = InitialMasPer();
    AssembleFrame(MasPer, PanelValues::StartValues());
    return FrameOf(MasPer);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmar-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

using WaveFile = TempDir;

TEST(WaveHeader, IsTheConstantHeader) {
    const std::array<std::uint8_t, 44> expected{0x52, 0x49, 0x46, 0x46, 0x84, 0x67, 0x02, 0x00, 0x57, 0x41, 0x56,
                                                0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                0x01, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x7D, 0x00, 0x00, 0x02,
                                                0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x60, 0x67, 0x02, 0x00};
    EXPECT_EQ(WaveHeader(), expected);
}

TEST_F(WaveFile, HoldsTheRunThenSilenceAndIsAlwaysTheSameSize) {
    Synthesizer synth;
    const OutputPaths paths = WriteWaveFile(dir, synth, StartFrame(), true);
    EXPECT_EQ(paths.wave, dir / "_qq.wav");
    const std::string wave = ReadAll(paths.wave);
    ASSERT_EQ(wave.size(), 157580u);
    const auto header = WaveHeader();
    EXPECT_EQ(wave.substr(0, 44), std::string(header.begin(), header.end()));
    for (std::size_t i = 0; i < kWaveSamples; ++i) {
        const auto lo = static_cast<std::uint8_t>(wave[44 + 2 * i]);
        const auto hi = static_cast<std::uint8_t>(wave[45 + 2 * i]);
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        ASSERT_EQ(sample, synth.SignalBuf()[i]) << i;
        if (i >= static_cast<std::size_t>(synth.SignalCount())) {
            ASSERT_EQ(sample, 0) << i;
        }
    }
    const std::string table = ReadAll(paths.table);
    EXPECT_EQ(table.size(), 42020u);
    EXPECT_EQ(table, SampleTableText(synth.SignalBuf()));

    // A second output of another frame: same sizes, other content.
    Frame other = StartFrame();
    other[5] ^= 0xFF;
    WriteWaveFile(dir, synth, other, false);
    EXPECT_EQ(fs::file_size(paths.wave), 157580u);
    EXPECT_EQ(fs::file_size(paths.table), 42020u);
    EXPECT_NE(ReadAll(paths.wave), wave);
}

TEST(SampleTable, IsACArrayOfScaledSamples) {
    Synthesizer synth;
    synth.SynthesizeSignal(StartFrame(), true);
    const std::string text = SampleTableText(synth.SignalBuf());
    ASSERT_EQ(text.size(), 42020u);
    const std::string head = "const signed char FM[8*64*16] = {\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(head.size(), 82),
              "  53,  26,  -1, -29, -55, -78, -97,-109,-116,-116,-109, -95, -76, -53, -27,   0,\r\n");
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n};");
    EXPECT_NE(text[text.size() - 5], ',');

    // Division by 256 truncates towards zero.
    std::vector<std::int16_t> buf(kSignalBufSize, 0);
    const std::int16_t samples[] = {-200, 200, 255, -255, 256, -256, -30000, 30000, 13568, -256 * 116};
    const char* texts[] = {"   0", "   0", "   0", "   0", "   1", "  -1", "-117", " 117", "  53", "-116"};
    std::copy(std::begin(samples), std::end(samples), buf.begin() + 15936);
    const std::string scaled = SampleTableText(buf);
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        EXPECT_EQ(scaled.substr(head.size() + 5 * i, 5), std::string(texts[i]) + ",") << samples[i];
    }
}

TEST_F(WaveFile, UnwritableDirectoryWritesNothingAndSynthesizesNothing) {
    std::vector<fs::path> unwritable{dir / "missing", "/proc"};
    if (::geteuid() != 0) {
        fs::create_directory(dir / "readonly");
        fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
        unwritable.push_back(dir / "readonly");
    }
    for (const fs::path& target : unwritable) {
        Synthesizer synth;
        try {
            WriteWaveFile(target, synth, StartFrame(), true);
            ADD_FAILURE() << "no error for " << target;
        } catch (const FileError& error) {
            EXPECT_EQ(error.operation(), FileError::Operation::Create);
            EXPECT_EQ(error.path(), target / "_qq.wav");
            EXPECT_NE(std::string(error.what()).find((target / "_qq.wav").string()), std::string::npos);
            EXPECT_NE(std::string(error.what()).find(error.code().message()), std::string::npos);
        }
        EXPECT_EQ(synth.SignalCount(), 0);
        EXPECT_EQ(synth.SymbolPhase(), 0.0);
        EXPECT_FALSE(fs::exists(target / "9_fmsig.h"));
    }
}

TEST_F(WaveFile, FailedWriteOfTheWaveFileIsReportedAndLeavesTheTableAlone) {
    fs::create_symlink("/dev/full", dir / "_qq.wav");
    Synthesizer synth;
    try {
        WriteWaveFile(dir, synth, StartFrame(), true);
        FAIL() << "a full disk went unnoticed";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileError::Operation::Write);
        EXPECT_EQ(error.path(), dir / "_qq.wav");
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
        EXPECT_NE(std::string(error.what()).find("_qq.wav"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "9_fmsig.h"));
}

TEST_F(WaveFile, FailedTableLeavesACompleteWaveFile) {
    fs::create_symlink("/dev/full", dir / "9_fmsig.h");
    Synthesizer synth;
    try {
        WriteWaveFile(dir, synth, StartFrame(), true);
        FAIL() << "a full disk went unnoticed";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileError::Operation::Write);
        EXPECT_EQ(error.path(), dir / "9_fmsig.h");
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    const std::string wave = ReadAll(dir / "_qq.wav");
    ASSERT_EQ(wave.size(), 157580u);
    EXPECT_EQ(static_cast<std::uint8_t>(wave[44]) | (static_cast<std::uint8_t>(wave[45]) << 8), 1448);
}

} // namespace
} // namespace velmar
