// Records a PulseAudio sink's monitor with parec while a test plays, and finds where tones begin in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velmar::test {

// parec on SINK.monitor, 16-bit mono at 16000 Hz, from construction to Stop (or destruction).
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string& sink = "velmar");
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // Waits until the recording has some samples: parec is connected and the monitor runs.
    bool WaitForSamples(std::chrono::milliseconds timeout);
    // Ends parec and returns everything it recorded.
    std::vector<std::int16_t> Stop();

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::thread reader_;
};

// Where each tone begins: the first sample above threshold after at least gap of quiet, in seconds from the start
// of the recording.
std::vector<double> ToneOnsets(const std::vector<std::int16_t>& samples, int threshold = 2000,
                               std::chrono::milliseconds gap = std::chrono::milliseconds(50));

} // namespace velmar::test
