// Reading "_qq.wav" back: the samples of our own files, and a clear refusal of every other file.
#include "file_error.hpp"
#include "wave_file.hpp"
#include "wave_reader.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Builds a file in the 44-byte layout that WaveHeader returns, with n samples after it; the data
// size goes into bytes 40 to 43 little-endian, so only its two low bytes are set (2 * n up to
// 65535) and the two high bytes are cleared.
std::vector<std::uint8_t> OurFile(std::size_t samples) {
    const auto header = WaveHeader();
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes[40] = static_cast<std::uint8_t>(2 * samples);
    bytes[41] = static_cast<std::uint8_t>((2 * samples) >> 8);
    bytes[42] = bytes[43] = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
        // Each sample's low byte is its index and its high byte 0x80, so sample i reads back as
        // 0x8000 | i, that is -32768 + i.
        bytes.push_back(0x80); // negative samples
    }
    return bytes;
}

TEST(WaveReader, ReadsBackWhatAnOutputWrote) {
    char pattern[] = "/tmp/velmar-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    TransmitArray transmitArray = InitialTransmitArray();
    AssembleFrame(transmitArray, PanelValues::StartValues());
    Synthesizer synth;
    // The file on disk and the samples that WriteSignalFiles returned come from the same signal,
    // so reading the file must give exactly what WaveSamples makes of written.signal.samples.
    const WrittenSignal written = WriteSignalFiles(dir, synth, FrameOf(transmitArray), true);
    const std::vector<std::int16_t> samples = ReadWaveFile(written.paths.wave);
    EXPECT_EQ(samples, WaveSamples(written.signal.samples));
    fs::remove_all(dir);
}

TEST(WaveReader, TakesAnyLengthOfOurFormat) {
    // Three samples give -32768, -32767 and -32766 (see OurFile); zero samples are a header with a
    // data size of 0, which must give an empty result rather than an error.
    const std::vector<std::int16_t> samples = WaveSamples(OurFile(3));
    EXPECT_EQ(samples, (std::vector<std::int16_t>{-32768, -32767, -32766}));
    EXPECT_TRUE(WaveSamples(OurFile(0)).empty());
}

TEST(WaveReader, RefusesOtherFilesWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"short", [](auto& b) { b.resize(43); }, "shorter than a WAVE header"},
        {"not RIFF", [](auto& b) { b[0] = 'X'; }, "not a RIFF WAVE file"},
        {"extended fmt", [](auto& b) { b[16] = 18; }, "not the 44-byte header"},
        {"list chunk first", [](auto& b) { b[36] = 'L'; }, "not the 44-byte header"},
        {"stereo", [](auto& b) { b[22] = 2; }, "not 16-bit mono PCM at 16000"},
        {"8 kHz",
         [](auto& b) {
             // 0x1F40 little-endian in the rate field is 8000.
             b[24] = 0x40;
             b[25] = 0x1F;
         },
         "not 16-bit mono PCM at 16000"},
        {"float", [](auto& b) { b[20] = 3; }, "not 16-bit mono PCM at 16000"},
        {"cut short",
         [](auto& b) {
             // Two bytes less leaves 6 of the 8 data bytes that the header announces.
             b.pop_back();
             b.pop_back();
         },
         "cut short"},
        {"odd size", [](auto& b) { b[40] = 5; }, "odd data size"},
        {"huge size", [](auto& b) { b[43] = 0xFF; }, "cut short"},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh four-sample file, so no case sees another's change.
        std::vector<std::uint8_t> bytes = OurFile(4);
        c.spoil(bytes);
        // CheckWaveHeader is called again only to show the whole reason when the expected words
        // are missing.
        EXPECT_NE(CheckWaveHeader(bytes).find(c.reason), std::string::npos) << c.what << ": " << CheckWaveHeader(bytes);
        EXPECT_THROW(WaveSamples(bytes), std::invalid_argument) << c.what;
    }
}

TEST(WaveReader, NamesTheFileInEveryError) {
    char pattern[] = "/tmp/velmar-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    try {
        ReadWaveFile(dir / "_qq.wav");
        // Reached only if ReadWaveFile returned instead of throwing.
        FAIL() << "a missing file was read";
    } catch (const FileError& e) {
        EXPECT_EQ(e.operation(), FileError::Operation::Read);
        EXPECT_NE(std::string(e.what()).find((dir / "_qq.wav").string()), std::string::npos) << e.what();
    }
    // The five bytes of "hello" are fewer than the 44 of the header.
    std::ofstream(dir / "text.wav") << "hello";
    try {
        ReadWaveFile(dir / "text.wav");
        FAIL() << "a text file was read";
    } catch (const WaveFormatError& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "text.wav").string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("shorter than a WAVE header"), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace velmar
