// Keys a transmitter on a thread of its own, in the order asked, so that a slow interface never holds the caller.
#pragma once

#include "ptt.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace velmar {

// SetKeyed queues the change and returns at once; the thread applies the changes one after another, in order. When
// one fails, the changes queued behind it are dropped, the transmitter is released once more (if that fails too,
// the first failure stands) and the failure is kept for TakeFailure. The key must outlive this object; destruction
// applies what is queued first, so a release asked for last is carried out.
class QueuedKey : public TransmitterKey {
public:
    explicit QueuedKey(TransmitterKey& key);
    ~QueuedKey() override;
    QueuedKey(const QueuedKey&) = delete;
    QueuedKey& operator=(const QueuedKey&) = delete;

    // Never throws for the interface: its failures come through TakeFailure.
    void SetKeyed(bool keyed) override;
    // The first failure not yet taken, once.
    std::optional<PttError> TakeFailure();
    // Whether every change asked for has been carried out (or dropped after a failure).
    bool Idle() const;
    // Waits until Idle, at most timeout; returns whether it is.
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    void Run();

    TransmitterKey& key_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<bool> queue_;
    bool busy_ = false;
    bool quit_ = false;
    std::optional<PttError> failure_;
    std::thread thread_;
};

} // namespace velmar
