// Reading recordings: formats, sample formats, channels and sample rates all reach the decoder intact.
#include "audio_file_reader.hpp"
#include "channel.hpp"
#include "demodulator.hpp"
#include "file_error.hpp"
#include "rate_converter.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sndfile.h>
#include <unistd.h>

namespace velmar {
namespace {

class AudioFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps test processes that run side by side apart.
        dir_ = std::filesystem::temp_directory_path() / ("velmar-reader-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes channels of a signal at 16000/s, resampled to `rate`, in a libsndfile format.
    std::filesystem::path Write(const std::string& name, int format, int rate,
                                const std::vector<std::vector<double>>& channels) {
        const std::filesystem::path path = dir_ / name;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = static_cast<int>(channels.size());
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<std::vector<double>> resampled;
        for (const auto& channel : channels) {
            // The signal is made at 16000/s; for 44100 it is resampled by 44100 / 16000 = 2.75625,
            // so every channel of the file lasts as long as at 16000.
            resampled.push_back(rate == 16000 ? channel : sim::Resample(channel, rate / 16000.0));
        }
        std::vector<float> interleaved;
        for (std::size_t i = 0; i < resampled[0].size(); ++i) {
            for (const auto& channel : resampled) {
                // Dividing by sim::kFullScale brings the values into the float range that
                // libsndfile maps to full scale.
                interleaved.push_back(static_cast<float>(channel[i] / sim::kFullScale));
            }
        }
        // sf_writef_float counts frames, one sample from each channel, so the count is the length
        // of one channel, not of the interleaved vector.
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(resampled[0].size()));
        sf_close(file);
        return path;
    }

    // Every channel decoded in one pass, merged; `perChannel` receives what each channel gave.
    static std::vector<DecodedFrame> DecodeReader(AudioFileReader& reader,
                                                  std::vector<std::vector<DecodedFrame>>* perChannel = nullptr) {
        // One Demodulator for each channel keeps the channels apart until MergeChannels combines
        // their frames.
        std::vector<Demodulator> demodulators(static_cast<std::size_t>(reader.Channels()));
        std::vector<std::vector<float>> channels;
        while (reader.Read(channels)) {
            EXPECT_EQ(channels.size(), demodulators.size());
            for (std::size_t c = 0; c < channels.size(); ++c) {
                // At most 1 << 20 samples per channel in each Read, so a long file never has to be
                // held whole.
                EXPECT_LE(channels[c].size(), 1u << 20); // pieces, never the whole file
                demodulators[c].Push(channels[c]);
            }
        }
        std::vector<std::vector<DecodedFrame>> found;
        for (Demodulator& demodulator : demodulators) {
            // Finish follows the last Push, and only then are the frames taken.
            demodulator.Finish();
            found.push_back(demodulator.TakeFrames());
        }
        if (perChannel != nullptr) {
            *perChannel = found;
        }
        return MergeChannels(found);
    }

    std::filesystem::path dir_;
};

TEST_F(AudioFileReaderTest, ReadsCommonFormatsRatesAndChannels) {
    // A fixed seed gives the same random frame in every run.
    std::mt19937_64 random(8);
    const Frame frame = sim::RandomFrame(random);
    // 8000 samples of silence at 16000/s put the transmission at 0.5 s, the time checked below.
    std::vector<double> signal(8000, 0.0);
    const auto transmission = sim::Transmission(frame);
    signal.insert(signal.end(), transmission.begin(), transmission.end());
    signal.resize(signal.size() + 8000, 0.0);
    // The noise has as many samples as the signal with its silences, so both stereo channels are
    // equally long.
    std::vector<double> weak = sim::WhiteNoise(signal.size(), 300.0 * 300.0, 1);

    struct Case {
        std::string name;
        int format;
        int rate;
        bool stereo;
    };
    const Case cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, false},
        {"pcm24-stereo-44100.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, true},
        {"float-48000.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, false},
        {"u8-8000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, false},
        {"stereo-22050.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, true},
        {"32000.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 32000, false},
        // A high rate in no simple ratio to 16000: the polyphase table would be too large, libsamplerate converts.
        {"stereo-176399.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 176399, true},
    };
    // Confirms that 176399 really takes the libsamplerate path and not the polyphase one.
    ASSERT_FALSE(RateConverter::Supports(176399));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In stereo files the signal is on the right and weak noise on the left.
        const auto path =
            c.stereo ? Write(c.name, c.format, c.rate, {weak, signal}) : Write(c.name, c.format, c.rate, {signal});
        AudioFileReader reader(path);
        EXPECT_EQ(reader.SampleRate(), c.rate);
        EXPECT_EQ(reader.Channels(), c.stereo ? 2 : 1);
        std::vector<std::vector<DecodedFrame>> perChannel;
        const auto frames = DecodeReader(reader, &perChannel);
        if (c.stereo) {
            EXPECT_TRUE(perChannel[0].empty()); // the noise alone is no transmission
        }
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].checkGood);
        EXPECT_EQ(frames[0].bytes, frame);
        // The tolerance of 0.005 s is 80 samples at 16000/s, about the start at 8000 samples.
        EXPECT_NEAR(frames[0].time, 0.5, 0.005);

        // The same bytes from memory read the same.
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // The path given with the bytes from memory is used only to name the file; the same decode
        // must find the same frame.
        AudioFileReader fromMemory(bytes, path);
        const auto again = DecodeReader(fromMemory);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].bytes, frame);
    }
}

TEST_F(AudioFileReaderTest, ErrorsNameTheFileAndTheReason) {
    // Each error must be a FileError for reading, naming both the path and the reason.
    const auto expectError = [](const std::filesystem::path& path, const std::string& reason) {
        try {
            AudioFileReader reader(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const FileError& e) {
            EXPECT_EQ(e.operation(), FileError::Operation::Read);
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    };
    expectError(dir_ / "missing.wav", "No such file or directory");
    // The folder itself, opened as a recording, must fail with "Is a directory".
    expectError(dir_, "Is a directory");
    std::ofstream(dir_ / "text.wav") << "plain text, not a recording";
    expectError(dir_ / "text.wav", "Format not recognised");
    // A header that claims a sample rate no recording has.
    Write("slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, {std::vector<double>(100, 0.0)});
    std::fstream patch(dir_ / "slow.wav", std::ios::in | std::ios::out | std::ios::binary);
    // Offset 24 is the sample rate field of the standard WAVE header; 100, 0, 0, 0 little-endian
    // makes it 100 samples per second.
    patch.seekp(24);
    const char rate[4] = {100, 0, 0, 0};
    patch.write(rate, 4);
    patch.close();
    expectError(dir_ / "slow.wav", "unsupported sample rate");
}

} // namespace
} // namespace velmar
