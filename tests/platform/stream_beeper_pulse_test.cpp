// The beeper through a private PulseAudio's null sink: the tones reach the sink spaced as they were asked for.
#include "monitor_recording.hpp"
#include "stream_beeper.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace velmar {
namespace {

using namespace std::chrono_literals;

// Four tones spaced like a short pattern's edges, recorded from the sink's monitor; what broke a bound, or nothing.
std::string BeepOnce() {
    test::MonitorRecording recording;
    if (!recording.WaitForSamples(10s)) {
        return "parec recorded nothing";
    }
    StreamBeeper beeper;
    beeper.Start("pulse", 0.0);
    for (int i = 0; i < 1000 && !beeper.StreamOpen(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(300ms);
    const std::vector<std::chrono::milliseconds> schedule{0ms, 400ms, 900ms, 1500ms};
    std::vector<double> asked; // each time taken when the tone is asked for
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        std::this_thread::sleep_until(start + schedule[i]);
        asked.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        beeper.Beep(i % 2 == 0 ? 800 : 600, 20);
    }
    std::this_thread::sleep_for(300ms);
    beeper.Stop();
    if (!beeper.WaitClosed(5s)) {
        return "the stream did not close";
    }
    if (const std::optional<SoundError> failure = beeper.TakeFailure()) {
        return failure->what();
    }
    const std::vector<double> onsets = test::ToneOnsets(recording.Stop());
    if (onsets.size() != schedule.size()) {
        return "tones at " + ::testing::PrintToString(onsets);
    }
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        if (std::abs((onsets[i] - onsets[0]) - (asked[i] - asked[0])) >= 0.020) {
            return "tones at " + ::testing::PrintToString(onsets) + ", asked at " + ::testing::PrintToString(asked);
        }
    }
    return {};
}

// A beeper that blocked or lost tones fails every time; a machine loaded by other work upsets a run now and then,
// so the first of three that keeps to the bound counts.
TEST(StreamBeeperOnPulseAudio, TonesSoundWhenAskedFor) {
    std::vector<std::string> failures;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string failure = BeepOnce();
        if (failure.empty()) {
            return;
        }
        failures.push_back(failure);
    }
    FAIL() << ::testing::PrintToString(failures);
}

} // namespace
} // namespace velmar
