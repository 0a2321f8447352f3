// Sound output: the ALSA backend captured through ALSA's file plugin, the WAVE-file and null backends, the tone.
#include "alsa_output.hpp"
#include "system_tone.hpp"
#include "wave_reader.hpp"

#include <alsa/asoundlib.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;

std::vector<std::int16_t> Ramp(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(i * 37 % 65536) - 32768);
    }
    return samples;
}

std::vector<std::int16_t> ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

// A temporary HOME whose .asoundrc sends the default device, and one named device, into raw files. The default
// device appends through a pipe, because every play opens a fresh stream and the file plugin would overwrite.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmar-sound-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        std::ofstream(home / ".asoundrc") << "pcm.!default { type file slave.pcm \"null\" file \"|cat >> " +
                                                 (home / "default.raw").string() +
                                                 "\" format \"raw\" }\n"
                                                 "pcm.velmar_named { type file slave.pcm \"null\" file \"" +
                                                 (home / "named.raw").string() + "\" format \"raw\" }\n";
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        ::unsetenv("VELMAR_ALSA_DEVICE");
        ::unsetenv("PULSE_SERVER");
    }
    void TearDown() override {
        // ALSA keeps its configuration for the process; the next test brings its own HOME.
        snd_config_update_free_global();
        fs::remove_all(home);
    }
    fs::path home;
};

TEST_F(SoundTest, AlsaDefaultDeviceReceivesExactlyTheSamples) {
    const std::vector<std::int16_t> first = Ramp(78768);
    const std::vector<std::int16_t> second = SoundBeeper::ToneSamples(800, 20);
    {
        AlsaOutput output;
        EXPECT_EQ(output.device(), "default");
        output.Play(first);
        output.Play(second); // a second play on the same output
        output.Play({});
    }
    std::vector<std::int16_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(ReadRaw(home / "default.raw"), expected);
}

TEST_F(SoundTest, DeviceNameComesFromTheArgumentOrTheEnvironment) {
    ::setenv("VELMAR_ALSA_DEVICE", "velmar_named", 1);
    EXPECT_EQ(AlsaOutput().device(), "velmar_named");
    EXPECT_EQ(AlsaOutput("default").device(), "default");
    const std::vector<std::int16_t> samples = Ramp(1000);
    {
        AlsaOutput output;
        output.Play(samples);
    }
    EXPECT_EQ(ReadRaw(home / "named.raw"), samples);
}

TEST_F(SoundTest, MissingDeviceIsAnErrorNamingIt) {
    AlsaOutput output("velmar_no_such_device");
    try {
        output.Play(Ramp(10));
        FAIL() << "played on a missing device";
    } catch (const SoundError& e) {
        EXPECT_NE(std::string(e.what()).find("\"velmar_no_such_device\""), std::string::npos) << e.what();
    }
    EXPECT_FALSE(output.IsOpen());
    SoundBeeper beeper(output);
    beeper.Beep(800, 20); // a beep without a device is silently skipped
}

TEST_F(SoundTest, PlayWaveFileSendsTheFileSamplesAndRefusesOtherFiles) {
    const std::vector<std::int16_t> samples = Ramp(500);
    {
        WaveFileOutput file(home / "in.wav");
        file.Play(samples);
    }
    {
        AlsaOutput output;
        PlayWaveFile(output, home / "in.wav");
        std::ofstream(home / "other.wav") << "RIFF....WAVEfmt ";
        EXPECT_THROW(PlayWaveFile(output, home / "other.wav"), WaveFormatError);
    }
    EXPECT_EQ(ReadRaw(home / "default.raw"), samples);
}

TEST_F(SoundTest, WaveFileOutputKeepsEveryPlayInOneReadableFile) {
    WaveFileOutput file(home / "out.wav");
    EXPECT_TRUE(ReadWaveFile(home / "out.wav").empty());
    const std::vector<std::int16_t> first = Ramp(300);
    const std::vector<std::int16_t> second = SoundBeeper::ToneSamples(600, 20);
    file.Play(first);
    file.Play(second);
    std::vector<std::int16_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(ReadWaveFile(home / "out.wav"), expected);
    EXPECT_THROW(WaveFileOutput(home / "no" / "dir.wav"), SoundError);
}

TEST(NullOutput, PlaysNothingAndCounts) {
    NullOutput output;
    output.Play(Ramp(5));
    output.Play(Ramp(7));
    EXPECT_EQ(output.played(), 12u);
}

TEST(SoundBeeper, ToneHasItsLengthFrequencyAndNoClick) {
    struct Case {
        std::uint32_t frequency, duration;
    };
    for (const Case c : {Case{800, 20}, Case{600, 20}, Case{1000, 100}}) {
        const std::vector<std::int16_t> tone = SoundBeeper::ToneSamples(c.frequency, c.duration);
        ASSERT_EQ(tone.size(), c.duration * 16u);
        int crossings = 0;
        for (std::size_t i = 1; i < tone.size(); ++i) {
            crossings += (tone[i - 1] < 0) != (tone[i] < 0);
        }
        // Two sign changes per period.
        EXPECT_NEAR(crossings, 2.0 * c.frequency * c.duration / 1000, 2) << c.frequency;
        EXPECT_LT(std::abs(tone.front()), 200);
        EXPECT_LT(std::abs(tone.back()), 200);
    }
}

TEST(SoundBeeper, BeepsOnlyWhatASystemBeepTakes) {
    NullOutput output;
    SoundBeeper beeper(output);
    beeper.Beep(800, 20);
    EXPECT_EQ(output.played(), 320u);
    beeper.Beep(36, 20);
    beeper.Beep(8000, 20);
    beeper.Beep(800, 0);
    EXPECT_EQ(output.played(), 320u);
    beeper.Beep(800, 4000000000u);
    EXPECT_EQ(output.played(), 320u + 65535u * 16u);
}

} // namespace
} // namespace velmar
