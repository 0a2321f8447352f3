// Sound output: the ALSA backend captured through ALSA's file plugin, the WAVE-file and null backends, the tone.
#include "alsa_output.hpp"
#include "file_error.hpp"
#include "sound_devices.hpp"
#include "system_tone.hpp"
#include "temporary_directory.hpp"
#include "transmission_log.hpp"
#include "wave_file.hpp"
#include "wave_reader.hpp"
#include "wave_writer.hpp"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Each value steps by 37 modulo 65536 and is shifted into the signed range, so i=0 gives -32768,
// i=1 gives -32731 and i=886 gives 14. Because 37 is odd, every int16 value appears exactly once
// in each 65536 samples, so both full-scale extremes are included. Longer ramps, such as the 78768
// samples below, start over.
std::vector<std::int16_t> Ramp(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(i * 37 % 65536) - 32768);
    }
    return samples;
}

// Decodes the file as little-endian signed 16-bit samples: bytes 0x00 0x80 give -32768. A trailing
// odd byte is dropped. A missing file reads as empty, so the comparison fails instead of throwing.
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
    // Makes a fresh directory and points HOME and the XDG directories at it, so ALSA reads its
    // per-user configuration from there. VELMAR_ALSA_DEVICE and PULSE_SERVER are cleared so
    // nothing from the outer environment changes which device a test reaches.
    void SetUp() override {
        char pattern[] = "/tmp/velmar-sound-XXXXXX";
        // If this fatal assertion fails, it ends SetUp and the test body does not run.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        // The first literal joined to a std::string makes the whole chain a std::string. The named
        // device writes a plain file, so each open overwrites it and only the last play on
        // velmar_named survives.
        std::ofstream(home / ".asoundrc") << "pcm.!default { type file slave.pcm \"null\" file \"|cat >> " +
                                                 (home / "default.raw").string() +
                                                 "\" format \"raw\" }\n"
                                                 "pcm.velmar_named { type file slave.pcm \"null\" file \"" +
                                                 (home / "named.raw").string() +
                                                 "\" format \"raw\" }\n"
                                                 // A device whose writes fail once the sound has begun.
                                                 "pcm.velmar_full { type file slave.pcm \"null\" file "
                                                 "\"/dev/full\" format \"raw\" }\n";
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        ::unsetenv("VELMAR_ALSA_DEVICE");
        ::unsetenv("PULSE_SERVER");
    }
    void TearDown() override {
        // ALSA keeps its configuration for the process; the next test brings its own HOME.
        snd_config_update_free_global();
        // Removes the raw captures and the configuration, so the next test starts with empty
        // files.
        fs::remove_all(home);
    }
    fs::path home;
};

// The default device appends, so the file must hold both plays back to back: 78768 ramp samples
// followed by the 320 beep samples. The empty third play must add nothing.
TEST_F(SoundTest, AlsaDefaultDeviceReceivesExactlyTheSamples) {
    const std::vector<std::int16_t> first = Ramp(78768);
    const std::vector<std::int16_t> second = SoundBeeper::ToneSamples(800, 20);
    {
        // The output is scoped so that its destructor closes the stream before the capture file is
        // read.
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
    // With no argument the environment chooses the device. An explicit name, even "default", takes
    // precedence over it.
    EXPECT_EQ(AlsaOutput().device(), "velmar_named");
    EXPECT_EQ(AlsaOutput("default").device(), "default");
    const std::vector<std::int16_t> samples = Ramp(1000);
    {
        AlsaOutput output;
        output.Play(samples);
    }
    EXPECT_EQ(ReadRaw(home / "named.raw"), samples);
}

// Both kinds of missing device are reported the same way: stage Open, code ENOENT, the reason "no
// such device", and the name quoted in the message.
TEST_F(SoundTest, MissingDeviceIsAnErrorNamingIt) {
    // An unknown name, a card that is not there (ALSA says EINVAL for it): both are a device that is missing.
    for (const char* name : {"velmar_no_such_device", "hw:57,0", "plughw:57,0"}) {
        AlsaOutput missing(name);
        try {
            missing.Play(Ramp(10));
            ADD_FAILURE() << "played on a missing device " << name;
        } catch (const SoundError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + std::string(name) + "\""), std::string::npos) << e.what();
            EXPECT_EQ(e.stage(), SoundError::Stage::Open) << name;
            EXPECT_EQ(e.code(), ENOENT) << name;
            EXPECT_EQ(e.reason(), "no such device") << name;
        }
    }
    // A failed open leaves the output closed. Beep must return without throwing, since nothing
    // here catches.
    AlsaOutput output("velmar_no_such_device");
    EXPECT_FALSE(output.IsOpen());
    SoundBeeper beeper(output);
    beeper.Beep(800, 20); // a beep without a device is silently skipped
}

// The device opens and then fails on its first writes. The second attempt must fail at Play again,
// not at Open, which shows the failed stream was closed and is opened afresh. Ramp(16000) is one
// second at 16 kHz.
TEST_F(SoundTest, DeviceFailingWhilePlayingIsAnErrorAndTheNextPlayOpensItAgain) {
    AlsaOutput output("velmar_full");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            output.Play(Ramp(16000));
            FAIL() << "a device that fails while playing reported success";
        } catch (const SoundError& e) {
            EXPECT_EQ(e.device(), "velmar_full");
            EXPECT_EQ(e.stage(), SoundError::Stage::Play) << e.what();
            EXPECT_FALSE(e.reason().empty());
            EXPECT_NE(std::string(e.what()).find("\"velmar_full\""), std::string::npos) << e.what();
        }
        EXPECT_FALSE(output.IsOpen());
    }
}

// The stream is opened lazily by Play, stays open after it, and is closed by Release or by
// SetDevice. Each file therefore receives exactly one play.
TEST_F(SoundTest, DeviceIsHeldFromThePlayUntilReleasedAndCanBeChanged) {
    AlsaOutput output;
    EXPECT_FALSE(output.IsOpen()); // nothing is opened before a sound is played
    const std::vector<std::int16_t> samples = Ramp(4000);
    output.Play(samples);
    EXPECT_TRUE(output.IsOpen());
    EXPECT_EQ(output.PlayedSamples(), samples.size());
    output.Release();
    EXPECT_FALSE(output.IsOpen());
    output.SetDevice("velmar_named");
    EXPECT_EQ(output.DeviceName(), "velmar_named");
    output.Play(samples);
    output.SetDevice({}); // back to the default device: the open stream is closed
    EXPECT_FALSE(output.IsOpen());
    EXPECT_EQ(output.device(), "default");
    EXPECT_EQ(ReadRaw(home / "named.raw"), samples);
    EXPECT_EQ(ReadRaw(home / "default.raw"), samples);
}

TEST_F(SoundTest, LevelScalesOnlyWhatIsPlayed) {
    // Full-scale extremes and odd values: at -6.02 dB (a gain of 0.500035) each played sample is the original
    // scaled and rounded, and the amplitude is half the original's within 1 LSB.
    const std::vector<std::int16_t> samples = Ramp(20000);
    {
        AlsaOutput alsa;
        LevelOutput output(alsa, -6.02);
        output.Play(samples);
        EXPECT_EQ(output.DeviceName(), "default");
    }
    const std::vector<std::int16_t> played = ReadRaw(home / "default.raw");
    ASSERT_EQ(played.size(), samples.size());
    // The reference gain is computed independently from the dB value. Each played sample must lie
    // within 0.5 of it, so only rounding is allowed.
    const double gain = std::pow(10.0, -6.02 / 20.0);
    int peak = 0;
    int playedPeak = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_LE(std::abs(played[i] - gain * samples[i]), 0.5) << i << ": " << samples[i] << " -> " << played[i];
        peak = std::max(peak, std::abs(int{samples[i]}));
        playedPeak = std::max(playedPeak, std::abs(int{played[i]}));
    }
    EXPECT_LE(std::abs(2 * playedPeak - peak), 2) << peak << " -> " << playedPeak;
    // Out of range clamps: below -40 dB plays at -40 dB, above 0 dB as given.
    struct Case {
        double levelDb;
        double gain;
    };
    // The table pins the clamping: -90 dB scales like -40 dB (0.01), and +6 dB scales by 1.0, so
    // the gain never rises above unity.
    for (const Case c : {Case{0.0, 1.0}, Case{-20.0, 0.1}, Case{-40.0, 0.01}, Case{-90.0, 0.01}, Case{6.0, 1.0}}) {
        const std::vector<std::int16_t> scaled = AtLevel(samples, c.levelDb);
        // Checking every 97th sample still spreads the checks across the whole ramp.
        for (std::size_t i = 0; i < samples.size(); i += 97) {
            ASSERT_LE(std::abs(scaled[i] - c.gain * samples[i]), 0.5) << c.levelDb << " dB, sample " << i;
        }
    }
}

// Besides default coming first, every name is unique, and every description is non-empty and fits
// on one line. The list for capture devices also starts with default.
TEST_F(SoundTest, DeviceListStartsWithTheDefaultDeviceAndNamesEachOnce) {
    const std::vector<SoundDevice> devices = ListSoundDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().name, "default");
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_FALSE(devices[i].description.empty()) << devices[i].name;
        EXPECT_EQ(devices[i].description.find('\n'), std::string::npos) << devices[i].name;
        for (std::size_t j = i + 1; j < devices.size(); ++j) {
            EXPECT_NE(devices[i].name, devices[j].name);
        }
        // Plugins that only convert or discard are no place to send the signal to.
        EXPECT_NE(devices[i].name, "null");
        EXPECT_NE(devices[i].name, "speexrate");
    }
    EXPECT_EQ(ListSoundDevices(SoundDirection::Capture).front().name, "default");
}

TEST_F(SoundTest, TransmissionLogAppendsOneLinePerTransmission) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // With TZ set to UTC the timestamp prints with +0000. The byte list prints as space-separated
    // two-digit uppercase hex, and the level prints with one decimal, so -6.02 appears as -6.0 dB.
    Transmission played{
        std::chrono::system_clock::from_time_t(1797116701), // 2026-12-12T23:05:01Z
        {0x01, 0x02, 0x05, 0x01, 0x1E, 0x01, 0x3C, 0x3C, 0x14, 0x32, 0xAF, 0x14, 0x1E, 0x28, 0xE4, 0x8C},
        "pulse:velmar",
        -6.02,
        true,
        {}};
    Transmission failed = played;
    failed.device = "hw:5,0";
    failed.levelDb = 0.0;
    failed.played = false;
    // The tab and newline here each come out as one space in the expected line, so a record stays
    // on one line and tabs remain field separators only.
    failed.failure = "no sound device:\tcannot open\nALSA device";
    // The state/velmar directories do not exist yet, so the first append must create them.
    const fs::path log = home / "state" / "velmar" / "transmissions.log";
    Transmission notReleased = played;
    // A failure on a played transmission is appended after "played; " instead of replacing it.
    notReleased.failure = "not released: rigctld 127.0.0.1:4532: connection refused";
    Transmission aborted = played;
    aborted.played = false;
    aborted.aborted = true;
    AppendTransmission(played, log);
    AppendTransmission(failed, log);
    AppendTransmission(notReleased, log);
    AppendTransmission(aborted, log);
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "2026-12-12T23:05:01+0000\t01 02 05 01 1E 01 3C 3C 14 32 AF 14 1E 28 E4 8C\tpulse:velmar\t-6.0 dB\t"
                    "played\n"
                    "2026-12-12T23:05:01+0000\t01 02 05 01 1E 01 3C 3C 14 32 AF 14 1E 28 E4 8C\thw:5,0\t0.0 dB\t"
                    "failed: no sound device: cannot open ALSA device\n"
                    "2026-12-12T23:05:01+0000\t01 02 05 01 1E 01 3C 3C 14 32 AF 14 1E 28 E4 8C\tpulse:velmar\t-6.0 dB\t"
                    "played; not released: rigctld 127.0.0.1:4532: connection refused\n"
                    "2026-12-12T23:05:01+0000\t01 02 05 01 1E 01 3C 3C 14 32 AF 14 1E 28 E4 8C\tpulse:velmar\t-6.0 dB\t"
                    "aborted\n");
    ::unsetenv("TZ");
    ::tzset();

    // The place: XDG_STATE_HOME when it is absolute, else ~/.local/state.
    ::setenv("XDG_STATE_HOME", (home / "xdg").c_str(), 1);
    // Only an absolute XDG_STATE_HOME is honoured. A relative value is treated as if unset, which
    // falls back to HOME/.local/state.
    EXPECT_EQ(TransmissionLogPath(), home / "xdg" / "velmar" / "transmissions.log");
    ::setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(TransmissionLogPath(), home / ".local" / "state" / "velmar" / "transmissions.log");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(TransmissionLogPath(), home / ".local" / "state" / "velmar" / "transmissions.log");

    // A log that cannot be written names the file.
    std::ofstream(home / "blocker") << "a file where the directory would be";
    try {
        // The error names the blocking file, i.e. the path component that could not be a
        // directory, not the log path below it.
        AppendTransmission(played, home / "blocker" / "transmissions.log");
        FAIL() << "appended below a file";
    } catch (const FileError& e) {
        EXPECT_EQ(e.path(), home / "blocker");
    }
}

// The written WAVE file is played back through ALSA. The second file's truncated header must throw
// WaveFormatError before any samples go out, since the capture holds only the first file's 500
// samples.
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
    // Constructing the output already leaves a valid, empty WAVE file.
    EXPECT_TRUE(ReadWaveFile(home / "out.wav").empty());
    const std::vector<std::int16_t> first = Ramp(300);
    const std::vector<std::int16_t> second = SoundBeeper::ToneSamples(600, 20);
    file.Play(first);
    file.Play(second);
    std::vector<std::int16_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    // The file is readable with every sample so far while the output is still open, without a
    // close in between.
    EXPECT_EQ(ReadWaveFile(home / "out.wav"), expected);
    // A missing directory is reported as a SoundError from the constructor.
    EXPECT_THROW(WaveFileOutput(home / "no" / "dir.wav"), SoundError);
}

// One writer for every WAVE file: a run written in pieces, by the writer or the file output, is byte for byte the
// "_qq.wav" that core composes for it; a named pipe is refused and left as it is.
TEST_F(SoundTest, WaveWriterWritesTheBytesOfEveryWaveFile) {
    const std::vector<std::int16_t> run = Ramp(kWaveSamples);
    std::vector<char> expected;
    for (const std::byte b : WaveFileBytes(run)) {
        expected.push_back(static_cast<char>(b));
    }
    const auto bytesOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const std::span<const std::int16_t> all(run);
    {
        WaveWriter writer(home / "writer.wav");
        // The writer puts down the header as soon as it is constructed, before any samples arrive.
        EXPECT_EQ(bytesOf(home / "writer.wav").size(), kWaveHeaderSize);
        EXPECT_EQ(writer.Append(all.first(1000)), 1000u);
        // An empty append is accepted and counts zero. A second Close is also allowed and changes
        // nothing.
        EXPECT_EQ(writer.Append({}), 0u);
        EXPECT_EQ(writer.Append(all.subspan(1000)), kWaveSamples - 1000);
        EXPECT_EQ(writer.samples(), kWaveSamples);
        writer.Close();
        writer.Close();
    }
    // The finished file must match, byte for byte, the bytes built in one piece from the whole
    // run, header included.
    EXPECT_EQ(bytesOf(home / "writer.wav"), expected);
    {
        WaveFileOutput output(home / "output.wav");
        // Pieces of 5 samples and then the rest must give the same bytes as the writer's
        // 1000-sample split.
        output.Play(all.first(5));
        output.Play(all.subspan(5));
    }
    EXPECT_EQ(bytesOf(home / "output.wav"), expected);

    ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
    try {
        WaveWriter writer(home / "pipe");
        ADD_FAILURE() << "a named pipe took a WAVE file";
    } catch (const FileError& e) {
        EXPECT_EQ(e.operation(), FileError::Operation::Create);
        EXPECT_EQ(e.code(), make_error_code(FileProblem::Fifo));
    }
    // The FIFO must still exist as a FIFO, which shows that the refusal neither removed nor
    // replaced it.
    struct stat status {};
    ASSERT_EQ(::stat((home / "pipe").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST(NullOutput, PlaysNothingAndCounts) {
    NullOutput output;
    output.Play(Ramp(5));
    output.Play(Ramp(7));
    // NullOutput only counts samples: 5 + 7 = 12.
    EXPECT_EQ(output.played(), 12u);
}

TEST(SoundBeeper, ToneHasItsLengthFrequencyAndNoClick) {
    struct Case {
        std::uint32_t frequency, duration;
    };
    for (const Case c : {Case{800, 20}, Case{600, 20}, Case{1000, 100}}) {
        const std::vector<std::int16_t> tone = SoundBeeper::ToneSamples(c.frequency, c.duration);
        // 16 samples per millisecond is a rate of 16 kHz, so 20 ms gives 320 samples.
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

TEST(SoundBeeper, TestToneIsThePreambleToneAtTheSignalsAmplitude) {
    const std::vector<std::int16_t> tone = TestToneSamples();
    // With no argument the tone lasts 3 s, which is 48000 samples. At 615 Hz that gives about 3690
    // sign changes, and the peak must be exactly 30000.
    ASSERT_EQ(tone.size(), 3u * 16000u);
    int crossings = 0;
    for (std::size_t i = 1; i < tone.size(); ++i) {
        crossings += (tone[i - 1] < 0) != (tone[i] < 0);
    }
    EXPECT_NEAR(crossings, 2 * 615 * 3, 2);
    EXPECT_EQ(*std::max_element(tone.begin(), tone.end()), 30000);
    EXPECT_LT(std::abs(tone.front()), 200);
    EXPECT_LT(std::abs(tone.back()), 200);
}

TEST(SoundBeeper, BeepsOnlyWhatASystemBeepTakes) {
    NullOutput output;
    SoundBeeper beeper(output);
    beeper.Beep(800, 20);
    // 800 Hz for 20 ms plays 320 samples.
    EXPECT_EQ(output.played(), 320u);
    beeper.Beep(36, 20);
    beeper.Beep(8000, 20);
    beeper.Beep(800, 0);
    // 36 Hz, 8000 Hz and a zero duration each play nothing, so the count stays at 320.
    EXPECT_EQ(output.played(), 320u);
    beeper.Beep(800, 4000000000u);
    // A huge duration is capped at 65535 ms: 65535 × 16 = 1048560 more samples.
    EXPECT_EQ(output.played(), 320u + 65535u * 16u);
}

} // namespace
} // namespace velmar

namespace velmar {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixed time, empty bytes and fixed device give every call the same line. FillLog and
// ExpectWholeLines rely on that.
Transmission SomeTransmission(std::string device = "pulse:velmar") {
    Transmission transmission;
    transmission.time = std::chrono::system_clock::from_time_t(1797116701);
    transmission.device = std::move(device);
    transmission.played = true;
    return transmission;
}

// Appends until the log's file system refuses; every line in the log is whole and the refusal names its reason.
std::string FillLog(const std::filesystem::path& log) {
    for (int line = 0; line < 100000; ++line) {
        try {
            AppendTransmission(SomeTransmission(), log);
        } catch (const FileError& error) {
            return error.what();
        }
    }
    return "never full";
}

// All lines are identical, so a write cut short would leave the size off a multiple of one line,
// or make some chunk differ from it.
void ExpectWholeLines(const std::filesystem::path& log) {
    const std::string text = ReadAll(log);
    const std::string line = TransmissionLine(SomeTransmission()) + '\n';
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.size() % line.size(), 0u) << "a torn line at the end";
    for (std::size_t at = 0; at < text.size(); at += line.size()) {
        ASSERT_EQ(text.compare(at, line.size(), line), 0) << "at byte " << at;
    }
}

TEST(TransmissionLog, NeverWaitsForAFifoAndWritesOnlyAFile) {
    const test::TemporaryDirectory dir("velmar-log");
    const std::filesystem::path fifo = dir.path() / "transmissions.log";
    // The FIFO sits exactly where the log file would be.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without a reader a blocking open would wait for good; with one, the reader would get the line.
    try {
        AppendTransmission(SomeTransmission(), fifo);
        ADD_FAILURE() << "wrote into a FIFO";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), fifo);
        // The refusal carries the FIFO's path and FileProblem::Fifo, whether or not a reader is
        // present.
        EXPECT_EQ(error.code(), make_error_code(FileProblem::Fifo)) << error.what();
    }
    // A non-blocking read open of a FIFO succeeds without a writer. It gives the second append a
    // reader that would take the line.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_THROW(AppendTransmission(SomeTransmission(), fifo), FileError);
    char byte = 0;
    // Zero (no writer, end of data) or -1 (nothing to read) both mean no byte arrived.
    EXPECT_LE(::read(reader, &byte, 1), 0); // nothing went into it
    ::close(reader);
}

TEST(TransmissionLog, AFullFileSystemLeavesOnlyWholeLines) {
    const test::TemporaryDirectory dir("velmar-log");
    // A file size limit cuts a write short just as a full disk does (SIGXFSZ ignored: the write fails instead).
    {
        const std::filesystem::path log = dir.path() / "limited.log";
        // Ignoring SIGXFSZ turns a write past the limit into a failure with EFBIG instead of a
        // signal that ends the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        // Only the soft limit drops, to 1000 bytes. The hard limit is kept so that the previous
        // limit can be restored right after.
        const rlimit limit{1000, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The old limit is restored before any assertion runs, so a failing check does not leave
        // the process limited.
        const std::string reason = FillLog(log);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
        ExpectWholeLines(log);
    }
    // A full file system, where mounting one is allowed: the reason is the system's own.
    const std::filesystem::path mount = dir.path() / "small";
    std::filesystem::create_directory(mount);
    // Mounting needs privileges, so where the mount is refused the rest of the test is skipped.
    if (std::system(("mount -t tmpfs -o size=8k tmpfs " + mount.string() + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    const std::string reason = FillLog(mount / "transmissions.log");
    // ENOSPC from the 8 KiB tmpfs must reach the message with the system's own wording.
    EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
    ExpectWholeLines(mount / "transmissions.log");
    // The mount is removed so that the temporary directory can be deleted afterwards.
    EXPECT_EQ(std::system(("umount " + mount.string()).c_str()), 0);
}

TEST(TransmissionLog, ControlCharactersAreEscapedAndNoHomeMeansNoLog) {
    const Transmission transmission = SomeTransmission("hw:\x1b]0;title\x07\x7f");
    const std::string line = TransmissionLine(transmission);
    // Each control character becomes \x followed by two uppercase hex digits: ESC as \x1B, BEL as
    // \x07 and DEL as \x7F.
    EXPECT_NE(line.find("\thw:\\x1B]0;title\\x07\\x7F\t"), std::string::npos) << line;
    // Apart from the field tabs, no byte below 0x20 may remain in the line.
    for (const char c : line) {
        EXPECT_TRUE(c == '\t' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    }
    const char* home = std::getenv("HOME");
    const std::string saved = home != nullptr ? home : "";
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    // With XDG_STATE_HOME unset and HOME missing or relative, there is no log path. An absolute
    // XDG_STATE_HOME alone is enough to give one.
    EXPECT_TRUE(TransmissionLogPath().empty());
    ::setenv("HOME", "relative", 1);
    EXPECT_TRUE(TransmissionLogPath().empty());
    ::setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(TransmissionLogPath(), "/state/velmar/transmissions.log");
    ::unsetenv("XDG_STATE_HOME");
    // An empty path means no log: the append returns without throwing.
    EXPECT_NO_THROW(AppendTransmission(transmission, {})); // logs nothing, anywhere
    ::setenv("HOME", saved.c_str(), 1);
}

} // namespace
} // namespace velmar
