// For the command-line tool: SIGINT and SIGTERM release the transmitter before the program ends.
#pragma once

#include "keyed_transmission.hpp"

#include <atomic>
#include <csignal>
#include <thread>

namespace velmar {

// Blocks SIGINT and SIGTERM and waits for them on a thread of its own; when one comes, it releases the watched
// transmitter, reports it and ends the program by that signal. Construct it before any other thread starts, so
// that every thread inherits the blocked signals.
class ReleaseOnTermination {
public:
    explicit ReleaseOnTermination(PttReport report);
    ~ReleaseOnTermination();
    ReleaseOnTermination(const ReleaseOnTermination&) = delete;
    ReleaseOnTermination& operator=(const ReleaseOnTermination&) = delete;

    // The transmitter to release; nullptr for none. It must outlive this object or be unwatched first.
    void Watch(Ptt* ptt) { ptt_ = ptt; }

private:
    void Run();

    PttReport report_;
    std::atomic<Ptt*> ptt_{nullptr};
    sigset_t signals_{};
    sigset_t previousMask_{};
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

} // namespace velmar
