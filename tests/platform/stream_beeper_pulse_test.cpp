// The beeper through a private PulseAudio's null sink: the tones reach the sink spaced as they were asked for.
#include "monitor_recording.hpp"
#include "stream_beeper.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmar {
namespace {

using namespace std::chrono_literals;

TEST(StreamBeeperOnPulseAudio, TonesSoundWhenAskedFor) {
    test::MonitorRecording recording;
    ASSERT_TRUE(recording.WaitForSamples(10s));
    StreamBeeper beeper;
    beeper.Start("pulse", 0.0);
    for (int i = 0; i < 1000 && !beeper.StreamOpen(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(beeper.StreamOpen());
    std::this_thread::sleep_for(300ms);
    // Spaced like a short pattern's edges, each time taken when the tone is asked for.
    const std::vector<std::chrono::milliseconds> schedule{0ms, 400ms, 900ms, 1500ms};
    std::vector<double> asked;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        std::this_thread::sleep_until(start + schedule[i]);
        asked.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        beeper.Beep(i % 2 == 0 ? 800 : 600, 20);
    }
    std::this_thread::sleep_for(300ms);
    beeper.Stop();
    EXPECT_TRUE(beeper.WaitClosed(5s));
    EXPECT_FALSE(beeper.TakeFailure());
    const std::vector<double> onsets = test::ToneOnsets(recording.Stop());
    ASSERT_EQ(onsets.size(), schedule.size()) << ::testing::PrintToString(onsets);
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        EXPECT_NEAR(onsets[i] - onsets[0], asked[i] - asked[0], 0.020) << "tone " << i;
    }
}

} // namespace
} // namespace velmar
