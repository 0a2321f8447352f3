// The beeper with a stream of its own: tones whole, in order and at the level amid silence (ALSA's file plugin),
// and a device that is missing or fails reported once per run.
#include "stream_beeper.hpp"
#include "system_tone.hpp"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// A temporary HOME whose .asoundrc has a device writing into a raw file and one whose writes fail.
class StreamBeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmar-beeper-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        std::ofstream(home / ".asoundrc") << "pcm.velmar_file { type file slave.pcm \"null\" file \"" +
                                                 (home / "beeps.raw").string() +
                                                 "\" format \"raw\" }\n"
                                                 "pcm.velmar_full { type file slave.pcm \"null\" file "
                                                 "\"/dev/full\" format \"raw\" }\n";
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        ::unsetenv("VELMAR_ALSA_DEVICE");
        ::unsetenv("PULSE_SERVER");
    }
    void TearDown() override {
        snd_config_update_free_global();
        fs::remove_all(home);
    }
    fs::path home;
};

bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST_F(StreamBeeperTest, TonesGoWholeAndInOrderIntoTheOpenStreamAtTheLevel) {
    StreamBeeper beeper;
    beeper.Start("velmar_file", -6.0);
    ASSERT_TRUE(WaitFor([&] { return beeper.StreamOpen(); }));
    beeper.Beep(800, 20);
    beeper.Beep(600, 20); // asked for while the first still plays: it follows it
    ASSERT_TRUE(WaitFor([&] { return beeper.TonesWritten() == 2; }));
    std::this_thread::sleep_for(50ms);
    beeper.Beep(800, 30);
    ASSERT_TRUE(WaitFor([&] { return beeper.TonesWritten() == 3; }));
    std::this_thread::sleep_for(50ms);
    beeper.Stop();
    ASSERT_TRUE(beeper.WaitClosed(5s));
    beeper.Beep(600, 20); // between runs: nothing
    EXPECT_FALSE(beeper.TakeFailure());

    const std::vector<std::int16_t> recorded = ReadRaw(home / "beeps.raw");
    const auto press = AtLevel(SoundBeeper::ToneSamples(800, 20), -6.0);
    const auto release = AtLevel(SoundBeeper::ToneSamples(600, 20), -6.0);
    const auto longPress = AtLevel(SoundBeeper::ToneSamples(800, 30), -6.0);
    std::vector<std::int16_t> pair = press;
    pair.insert(pair.end(), release.begin(), release.end());
    // The stream is silence but for the tones, which are exactly what was asked for.
    const auto first = std::search(recorded.begin(), recorded.end(), pair.begin(), pair.end());
    ASSERT_NE(first, recorded.end());
    EXPECT_TRUE(std::all_of(recorded.begin(), first, [](std::int16_t s) { return s == 0; }));
    const auto afterPair = first + static_cast<std::ptrdiff_t>(pair.size());
    const auto third = std::search(afterPair, recorded.end(), longPress.begin(), longPress.end());
    ASSERT_NE(third, recorded.end());
    EXPECT_GE(third - afterPair, 16 * 5); // the 50 ms wait, less the pair's 40 ms and what was queued ahead
    EXPECT_TRUE(std::all_of(afterPair, third, [](std::int16_t s) { return s == 0; }));
    const auto afterThird = third + static_cast<std::ptrdiff_t>(longPress.size());
    EXPECT_TRUE(std::all_of(afterThird, recorded.end(), [](std::int16_t s) { return s == 0; }));
    // Fed in real time, not as fast as it could be written: about 100 ms of it, not seconds.
    EXPECT_LT(recorded.size(), 16000u);
}

TEST_F(StreamBeeperTest, AFailingDeviceIsReportedOncePerRunNamingIt) {
    struct Case {
        const char* device;
        SoundError::Stage stage;
    };
    for (const Case& c :
         {Case{"velmar_no_such_device", SoundError::Stage::Open}, Case{"velmar_full", SoundError::Stage::Play}}) {
        StreamBeeper beeper;
        for (int run = 0; run < 2; ++run) {
            beeper.Start(c.device, 0.0);
            beeper.Beep(800, 20);
            std::optional<SoundError> failure;
            ASSERT_TRUE(WaitFor([&] { return (failure = beeper.TakeFailure()).has_value(); })) << c.device;
            EXPECT_EQ(failure->device(), c.device);
            EXPECT_EQ(failure->stage(), c.stage) << c.device;
            EXPECT_FALSE(failure->reason().empty());
            beeper.Beep(600, 20);
            ASSERT_TRUE(beeper.WaitClosed(5s));
            EXPECT_FALSE(beeper.TakeFailure()) << "a second report in one run";
            beeper.Stop();
        }
    }
}

} // namespace
} // namespace velmar
