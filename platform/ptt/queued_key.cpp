// The keying thread: takes the changes in order, stops at a failure and releases.
#include "queued_key.hpp"

namespace velmar {

QueuedKey::QueuedKey(TransmitterKey& key) : key_(key), thread_([this] { Run(); }) {}

QueuedKey::~QueuedKey() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void QueuedKey::SetKeyed(bool keyed) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(keyed);
    }
    wake_.notify_all();
}

std::optional<PttError> QueuedKey::TakeFailure() {
    const std::lock_guard lock(mutex_);
    std::optional<PttError> failure;
    failure.swap(failure_);
    return failure;
}

bool QueuedKey::Idle() const {
    const std::lock_guard lock(mutex_);
    return queue_.empty() && !busy_;
}

bool QueuedKey::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void QueuedKey::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) {
            return; // quit, and everything asked for is done
        }
        const bool keyed = queue_.front();
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        std::optional<PttError> failure;
        try {
            key_.SetKeyed(keyed);
        } catch (const PttError& error) {
            failure = error;
            // The transmitter must not stay keyed by a failed change: one release more, whatever came before.
            try {
                key_.SetKeyed(false);
            } catch (const PttError&) {
            }
        }
        lock.lock();
        if (failure) {
            queue_.clear();
            if (!failure_) {
                failure_ = std::move(failure);
            }
        }
        busy_ = false;
        if (queue_.empty()) {
            idle_.notify_all();
        }
    }
}

} // namespace velmar
