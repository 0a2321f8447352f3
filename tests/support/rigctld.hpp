// A private rigctld with hamlib's dummy rig on a free local port, and a recorder that reads its PTT state back
// with timestamps of the steady clock.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velmar::test {

// `rigctld -m 1 -P RIG` on 127.0.0.1 at a port that was free; stopped by the destructor. Throws std::runtime_error
// when it does not start.
class Rigctld {
public:
    Rigctld();
    ~Rigctld();
    Rigctld(const Rigctld&) = delete;
    Rigctld& operator=(const Rigctld&) = delete;

    int port() const { return port_; }
    // The process, for a test that stops it (SIGSTOP) to play a rig that does not answer.
    pid_t pid() const { return pid_; }
    // The --ptt text that keys through it.
    std::string PttOption() const { return "rigctld:127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    // The connection that found it ready, kept open: rigctld 4.5 can lose a client that connects while another
    // one's connection is closing, so the tests avoid short-lived connections.
    int held_ = -1;
};

// A connection of its own to rigctld that asks for the PTT state ("t").
class PttProbe {
public:
    explicit PttProbe(int port);
    ~PttProbe();
    PttProbe(const PttProbe&) = delete;
    PttProbe& operator=(const PttProbe&) = delete;
    bool Keyed();

private:
    int fd_ = -1;
    std::string pending_;
};

using TimePoint = std::chrono::steady_clock::time_point;

// A change of the PTT state as polling saw it: it happened after `after` (a poll sent then still saw the old
// state) and no later than `by` (the reply that first showed the new state).
struct PttEdge {
    bool keyed;
    TimePoint after;
    TimePoint by;
};

// Polls the PTT state about every half millisecond on a thread of its own until stopped.
class PttRecorder {
public:
    explicit PttRecorder(int port);
    ~PttRecorder();
    PttRecorder(const PttRecorder&) = delete;
    PttRecorder& operator=(const PttRecorder&) = delete;

    void Stop();
    // Every change seen, in order; the state before the first poll counts as released.
    std::vector<PttEdge> Edges() const;
    bool KeyedNow() const { return keyed_; }
    // Waits until the state is keyed (true) or released, at most the timeout; returns whether it came.
    bool WaitFor(bool keyed, std::chrono::milliseconds timeout) const;
    // Waits until that many changes have been seen, at most the timeout: polling trails the state.
    bool WaitForEdges(std::size_t count, std::chrono::milliseconds timeout) const;
    // The end of a recording: waits as WaitForEdges does, stops polling and returns every change seen (fewer than
    // `count` when they did not come in time).
    std::vector<PttEdge> StopAfterEdges(std::size_t count, std::chrono::milliseconds timeout);

private:
    void Run();

    PttProbe probe_;
    mutable std::mutex mutex_;
    std::vector<PttEdge> edges_;
    std::atomic<bool> keyed_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace velmar::test
