// The keyed transmission and its watchdog.
#include "keyed_transmission.hpp"

#include "message_language.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

namespace velmar {

// The deadline is taken on the steady clock at construction, not on the transmission's Clock. The
// thread starts in the body, after every member is built, because Run reads them through this.
Watchdog::Watchdog(Ptt& ptt, std::chrono::nanoseconds limit, PttReport report) : ptt_(ptt), report_(std::move(report)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    thread_ = std::thread([this, deadline, limit] { Run(deadline, limit); });
}

// Disarm comes first so that Run leaves its wait at once instead of at the deadline. thread_ is
// joined before release_ is tested because Run assigns release_ on that thread. release_ is
// joinable only when the watchdog fired, and joining it waits for a rig that does not answer.
Watchdog::~Watchdog() {
    Disarm();
    thread_.join();
    if (release_.joinable()) {
        release_.join();
    }
}

void Watchdog::Disarm() {
    {
        // The flag changes under the mutex so that Run's predicate cannot miss it between its
        // check and its sleep.
        const std::lock_guard lock(mutex_);
        disarmed_ = true;
    }
    wake_.notify_all();
}

void Watchdog::Run(std::chrono::steady_clock::time_point deadline, std::chrono::nanoseconds limit) {
    {
        std::unique_lock lock(mutex_);
        // wait_until returns the predicate's value: true means the watchdog was disarmed before
        // the deadline, so nothing is released.
        if (wake_.wait_until(lock, deadline, [this] { return disarmed_; })) {
            return;
        }
        // fired_ is atomic, so Fired reads it without taking the mutex.
        fired_ = true;
    }
    // The release runs on its own thread so that a SetKeyed that hangs delays the report by at
    // most kReleaseWait.
    release_ = std::thread([this] {
        std::string failure;
        try {
            ptt_.SetKeyed(false);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const std::lock_guard lock(mutex_);
        releaseDone_ = true;
        releaseFailure_ = failure;
        wake_.notify_all();
    });
    std::string message;
    {
        std::unique_lock lock(mutex_);
        // Three outcomes: no answer in time, a release that threw (its text is reported), or a
        // clean release.
        if (!wake_.wait_for(lock, kReleaseWait, [this] { return releaseDone_; })) {
            message = Fill(Tr("The watchdog could not release the transmitter ({1}): no answer within {2}; the sound "
                              "output did not end within {3}"),
                           {ptt_.Description(), SecondsText(kReleaseWait), SecondsText(limit)});
        } else if (!releaseFailure_.empty()) {
            message = Fill(Tr("The watchdog could not release the transmitter: {1}"), {releaseFailure_});
        } else {
            message = Fill(Tr("The watchdog released the transmitter ({1}): the sound output did not end within {2}"),
                           {ptt_.Description(), SecondsText(limit)});
        }
    }
    // An empty report function is allowed; the message is then dropped.
    if (report_) {
        report_(message);
    }
}

std::string ReleaseWithin(Ptt& ptt, std::chrono::milliseconds limit) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::string failure;
    };
    // The outcome is shared, so the detached thread can still write it after this function has
    // returned on timeout. ptt is captured by reference and must outlive that thread.
    const auto outcome = std::make_shared<Outcome>();
    std::thread([&ptt, outcome] {
        std::string failure;
        try {
            ptt.SetKeyed(false);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const std::lock_guard lock(outcome->mutex);
        outcome->finished = true;
        outcome->failure = failure;
        outcome->done.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    if (!outcome->done.wait_for(lock, limit, [&outcome] { return outcome->finished; })) {
        return Fill(Tr("Cannot release the transmitter ({1}): no answer within {2}"),
                    {ptt.Description(), SecondsText(limit)});
    }
    // The failure is empty when the release succeeded.
    return outcome->failure;
}

void TransmissionStop::Stop() {
    // Stop holds the same mutex as Attach and Detach, so an output is never interrupted after it
    // was detached.
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    if (output_ != nullptr) {
        output_->Interrupt();
    }
}

bool TransmissionStop::Stopped() const {
    const std::lock_guard lock(mutex_);
    return stopped_;
}

void TransmissionStop::Attach(SoundOutput& output) {
    const std::lock_guard lock(mutex_);
    if (stopped_) {
        throw SoundError(output.DeviceName(), SoundError::Stage::Interrupted, 0, "interrupted");
    }
    // A leftover interrupt on the output is cleared first, so it cannot end this play.
    output.ClearInterrupt();
    output_ = &output;
}

void TransmissionStop::Detach() {
    const std::lock_guard lock(mutex_);
    // The interrupt is cleared only when Stop could have set it.
    if (output_ != nullptr && stopped_) {
        output_->ClearInterrupt();
    }
    output_ = nullptr;
}

bool TransmissionStop::Wait(Clock& clock, std::chrono::nanoseconds duration) const {
    // In slices, each up to the end on the clock, so a stop ends the wait within one slice and the whole adds
    // nothing to the duration.
    constexpr std::chrono::nanoseconds kSlice = std::chrono::milliseconds(5);
    // For example, 12 ms sleeps for 5, 5 and 2 ms, checking Stopped before each slice.
    const auto end = clock.Now() + duration;
    for (;;) {
        if (Stopped()) {
            return false;
        }
        const auto left = end - clock.Now();
        if (left <= std::chrono::nanoseconds::zero()) {
            return true;
        }
        clock.SleepFor(std::min(left, kSlice));
    }
}

KeyedTransmission::KeyedTransmission(Ptt& ptt, Clock& clock, const KeyingTimes& times,
                                     std::chrono::nanoseconds soundLength, PttReport report,
                                     const TransmissionStop* stop)
    : ptt_(ptt), clock_(clock), times_(times), report_(std::move(report)), stop_(stop) {
    try {
        // If the first keying fails, a single release is tried and a failure there is swallowed.
        // The original PttError is then rethrown.
        ptt_.SetKeyed(true);
    } catch (const PttError&) {
        // A rig that timed out may have keyed all the same.
        try {
            ptt_.SetKeyed(false);
        } catch (const PttError&) {
        }
        throw;
    }
    // The watchdog is armed only once keying succeeded. For example, a lead of 0.3 s, a sound of 2
    // s, a tail of 0.2 s and a margin of 1 s give 3.5 s.
    watchdog_ = std::make_unique<Watchdog>(ptt_, WatchdogLimit(times_, soundLength), report_);
    if (stop_ != nullptr) {
        // The result is ignored here; PlayKeyed checks Stopped after construction.
        stop_->Wait(clock_, times_.lead);
    } else {
        clock_.SleepFor(times_.lead);
    }
}

KeyedTransmission::~KeyedTransmission() {
    // Finish sets released_ before releasing, so a Finish that threw ReleaseError is not followed
    // by two more attempts here.
    if (released_) {
        return;
    }
    // The watchdog stays armed meanwhile: it bounds a release that a rig which stopped answering holds.
    // Once more on failure: a serial line or a network hiccup should not leave the transmitter on.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ptt_.SetKeyed(false);
            return;
        } catch (const PttError& error) {
            // Only the second failure is reported; a first failure is followed by another attempt.
            if (attempt == 1 && report_) {
                report_(error.what());
            }
        }
    }
}

void KeyedTransmission::Finish() {
    if (stop_ != nullptr) {
        stop_->Wait(clock_, times_.tail);
    } else {
        clock_.SleepFor(times_.tail);
    }
    // This is set before the attempts, so the destructor does not repeat them.
    released_ = true;
    try {
        ptt_.SetKeyed(false);
    } catch (const PttError&) {
        try {
            ptt_.SetKeyed(false); // once more; a second failure is the caller's to report
        } catch (const PttError& error) {
            // The watchdog is disarmed before throwing, so it does not report the same failure a
            // second time.
            watchdog_->Disarm();
            throw ReleaseError(error);
        }
    }
    watchdog_->Disarm();
}

std::chrono::nanoseconds KeyedTransmission::WatchdogLimit(const KeyingTimes& times,
                                                          std::chrono::nanoseconds soundLength) {
    return times.lead + soundLength + times.tail + times.watchdogMargin;
}

std::chrono::nanoseconds SoundLength(std::size_t samples) {
    // For example, 8000 samples at 16000 per second give 500,000,000 ns.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(samples) * 1'000'000'000 / kSoundRate);
}

namespace {

// The output attached to a stop for as long as the transmission lasts.
class AttachedStop {
public:
    // If Attach throws, the constructor does not finish and Detach never runs.
    AttachedStop(TransmissionStop* stop, SoundOutput& output) : stop_(stop) {
        if (stop_ != nullptr) {
            stop_->Attach(output);
        }
    }
    ~AttachedStop() {
        if (stop_ != nullptr) {
            stop_->Detach();
        }
    }
    AttachedStop(const AttachedStop&) = delete;
    AttachedStop& operator=(const AttachedStop&) = delete;

private:
    TransmissionStop* stop_;
};

} // namespace

void PlayKeyed(SoundOutput& output, std::span<const std::int16_t> samples, Ptt& ptt, Clock& clock,
               const KeyingTimes& times, const PttReport& report, TransmissionStop* stop) {
    // A stop made before this call throws here, before the output opens or the transmitter keys.
    const AttachedStop attached(stop, output);
    if (!ptt.KeysTransmitter()) {
        output.Play(samples);
        return;
    }
    output.Open(); // a missing sound device is found before the transmitter is keyed
    // If Play throws, the transmission's destructor releases the transmitter at once, without the
    // tail.
    KeyedTransmission transmission(ptt, clock, times, SoundLength(samples.size()), report, stop);
    if (stop != nullptr && stop->Stopped()) {
        // Stopped in the lead: released at once, nothing played.
        throw SoundError(output.DeviceName(), SoundError::Stage::Interrupted, 0, "interrupted");
    }
    output.Play(samples);
    transmission.Finish();
}

std::string SecondsText(std::chrono::nanoseconds duration) {
    // The duration is converted to seconds as a double and written with one decimal place.
    return Fill(Tr("{1} s"), {DecimalText(std::chrono::duration<double>(duration).count(), 1)});
}

} // namespace velmar
