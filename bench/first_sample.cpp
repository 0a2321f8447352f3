// The first sample of a sound after idle at a PulseAudio null sink: velmar's ALSA output against aplay of the same
// file. Run by bench/first-sample (which starts the private PulseAudio). The sink's monitor is recorded with a
// large fragment, so the recorder does not shorten the sink's latency; the recording's first block arrives when the
// sink renders it, which anchors sample 0 of the recording in time, and the first non-zero sample is timed from it.
#include "alsa_output.hpp"
#include "wave_reader.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class MonitorRecorder {
public:
    MonitorRecorder() {
        thread_ = std::thread([this] { Run(); });
        while (anchor_.load() < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~MonitorRecorder() {
        stop_ = true;
        thread_.join();
    }
    // Milliseconds from start to the first sample of sound at the sink.
    double FirstSampleMs(Clock::time_point start) {
        while (firstIndex_.load() < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double anchor = static_cast<double>(anchor_.load());
        return (anchor + static_cast<double>(firstIndex_.load()) * 1e9 / 16000 -
                static_cast<double>(start.time_since_epoch().count())) /
               1e6;
    }

private:
    void Run() {
        const pa_sample_spec format{PA_SAMPLE_S16LE, 16000, 1};
        const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                  static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), 64000};
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "first-sample", PA_STREAM_RECORD, "velmar.monitor", "monitor",
                                          &format, nullptr, &attr, &error);
        if (stream == nullptr) {
            std::fprintf(stderr, "cannot record the monitor: %s\n", pa_strerror(error));
            std::exit(1);
        }
        std::int16_t block[16];
        long long index = 0;
        while (!stop_) {
            pa_simple_read(stream, block, sizeof block, &error);
            if (anchor_.load() < 0) {
                anchor_ = Clock::now().time_since_epoch().count();
            }
            for (int i = 0; i < 16; ++i) {
                if (block[i] != 0 && firstIndex_.load() < 0) {
                    firstIndex_ = index + i;
                }
            }
            index += 16;
        }
        pa_simple_free(stream);
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> anchor_{-1};
    std::atomic<long long> firstIndex_{-1};
};

} // namespace

// first_sample WAVE-FILE [RUNS]: each run waits 2.5 s with no stream of ours, starts a recorder, waits a different
// part of the sink's 2 s block, then plays the file once through AlsaOutput ("default") and once with aplay.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_sample WAVE-FILE [RUNS]\n");
        return 2;
    }
    const std::string file = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::vector<std::int16_t> samples = velmar::ReadWaveFile(file);
    for (int run = 0; run < runs; ++run) {
        for (const bool ours : {true, false}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            MonitorRecorder recorder;
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + 370 * run));
            const Clock::time_point start = Clock::now();
            if (ours) {
                velmar::AlsaOutput output;
                output.Play(samples);
            } else if (std::system(("aplay -q " + file).c_str()) != 0) {
                return 1;
            }
            std::printf("%-6s first sample after %7.1f ms\n", ours ? "velmar" : "aplay", recorder.FirstSampleMs(start));
            std::fflush(stdout);
        }
    }
    return 0;
}
