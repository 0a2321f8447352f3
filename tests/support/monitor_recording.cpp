// parec as a child process whose output a thread collects; onsets found by a threshold after quiet.
#include "monitor_recording.hpp"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed to parec so that it runs with the same environment as the tests.
extern char** environ;

namespace velmar::test {

MonitorRecording::MonitorRecording(const std::string& sink) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes stdout and both original ends are closed, so parec
    // holds only stdout.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    const std::string device = "--device=" + sink + ".monitor";
    std::vector<std::string> arguments{
        "parec", device, "--raw", "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=10"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The argument strings live in `arguments` until this call returns, which is as long as argv's
    // pointers are needed.
    const int error = posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (error != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start parec");
    }
    fd_ = pipeFds[0];
    // Reads until parec's stdout reaches end of file or fails. Since the parent closed its write
    // end, that happens when parec exits. Bytes are little-endian 16-bit pairs, and an odd
    // trailing byte waits in `pending` for its partner from the next read.
    reader_ = std::thread([this] {
        std::vector<char> buffer(4096);
        std::string pending;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got <= 0) {
                return;
            }
            pending.append(buffer.data(), static_cast<std::size_t>(got));
            const std::lock_guard lock(mutex_);
            std::size_t i = 0;
            for (; i + 1 < pending.size(); i += 2) {
                samples_.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(pending[i]) |
                                                             static_cast<std::uint8_t>(pending[i + 1]) << 8));
            }
            pending.erase(0, i);
        }
    });
}

MonitorRecording::~MonitorRecording() {
    Stop();
}

bool MonitorRecording::WaitForSamples(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        {
            const std::lock_guard lock(mutex_);
            // 1600 samples is a tenth of a second at 16000 Hz.
            if (samples_.size() >= 1600) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The order matters. Ending parec first closes the pipe, so the reader thread's read returns and
// join can finish. The descriptor is closed only after no thread reads it. A second call only
// returns a copy of the same samples.
std::vector<std::int16_t> MonitorRecording::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    const std::lock_guard lock(mutex_);
    return samples_;
}

std::vector<double> ToneOnsets(const std::vector<std::int16_t>& samples, int threshold, std::chrono::milliseconds gap) {
    // There are 16 samples per millisecond at 16000 Hz, so the default 50 ms is 800 samples. With
    // loud samples at 0 and 1000 and nothing loud between, both are onsets, at 0 and 0.0625 s; at
    // 0 and 700, only the first is.
    const std::size_t quiet = static_cast<std::size_t>(gap.count()) * 16;
    std::vector<double> onsets;
    std::size_t lastLoud = 0;
    bool any = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(static_cast<int>(samples[i])) < threshold) {
            continue;
        }
        if (!any || i - lastLoud > quiet) {
            onsets.push_back(static_cast<double>(i) / 16000.0);
        }
        any = true;
        lastLoud = i;
    }
    return onsets;
}

} // namespace velmar::test
