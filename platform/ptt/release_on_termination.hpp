// For the command-line tool: every catchable signal that would end the program releases the transmitter first.
#pragma once

#include "keyed_transmission.hpp"

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

namespace velmar {

// Blocks SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2 and SIGPIPE and waits for them on a thread of
// its own; when one comes, it releases the watched transmitter, reports it, hands the outcome to the ending (the
// transmission log) and ends the program by that signal. Construct it before any other thread starts, so that
// every thread inherits the blocked signals.
class ReleaseOnTermination {
public:
    // Called on the watching thread before the program ends: the signal's name ("SIGHUP") and the message said.
    using Ending = std::function<void(const std::string& signal, const std::string& message)>;

    explicit ReleaseOnTermination(PttReport report, Ending ending = {});
    ~ReleaseOnTermination();
    ReleaseOnTermination(const ReleaseOnTermination&) = delete;
    ReleaseOnTermination& operator=(const ReleaseOnTermination&) = delete;

    // The transmitter to release; nullptr for none. It must outlive this object or be unwatched first.
    void Watch(Ptt* ptt) { ptt_ = ptt; }

    // The name of a signal this object watches ("SIGHUP"), else "signal N".
    static std::string SignalName(int signal);

private:
    void Run();

    PttReport report_;
    Ending ending_;
    std::atomic<Ptt*> ptt_{nullptr};
    sigset_t signals_{};
    sigset_t previousMask_{};
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

} // namespace velmar
