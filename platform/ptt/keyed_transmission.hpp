// One keyed transmission around an output: key, wait the lead, play, wait the tail, release; released on every
// path, and by a watchdog of its own when the output takes longer than it can.
#pragma once

#include "ptt.hpp"
#include "sound_output.hpp"
#include "speaker.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace velmar {

// Where a transmission says what happened beside its result: the watchdog's release, a release that failed in
// a destructor. Called on any thread.
using PttReport = std::function<void(const std::string& message)>;

// How long a release may take before whoever waits for it says that it could not release: a rig that stopped
// answering cannot hold the program.
inline constexpr std::chrono::milliseconds kReleaseWait{1500};

// Releases the transmitter on a thread of its own and waits for it at most `limit`. Returns the failure's text,
// empty when released. When the limit passes, the release goes on detached: only for a program about to end, as
// the ptt must outlive it.
std::string ReleaseWithin(Ptt& ptt, std::chrono::milliseconds limit);

// Releases the transmitter once a limit has passed unless disarmed first: on a thread of its own and by the steady
// clock, so that neither a hung output nor a stopped clock can hold the transmitter. The release it makes is waited
// for at most kReleaseWait; a rig that does not answer by then is reported as not released.
class Watchdog {
public:
    Watchdog(Ptt& ptt, std::chrono::nanoseconds limit, PttReport report);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Disarm();
    bool Fired() const { return fired_; }

private:
    void Run(std::chrono::steady_clock::time_point deadline, std::chrono::nanoseconds limit);

    Ptt& ptt_;
    PttReport report_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool disarmed_ = false;
    bool releaseDone_ = false;
    std::string releaseFailure_;
    std::atomic<bool> fired_{false};
    std::thread thread_;
    std::thread release_; // the watchdog's own release, which a rig that does not answer can hold
};

// A release that failed after the whole sound had played: the signal went out, the transmitter may still be keyed.
class ReleaseError : public PttError {
public:
    explicit ReleaseError(const PttError& error) : PttError(error) {}
};

// Stops a transmission from another thread (the operator's "stop"): the sound stops at once, its remaining samples
// dropped, and the transmitter is released without the tail. One per transmission: a stop that comes before the
// transmission begins keeps it from keying at all.
class TransmissionStop {
public:
    // From any thread, any number of times.
    void Stop();
    bool Stopped() const;

    // For the transmission: the output that Stop interrupts while it plays. Attach throws SoundError with
    // Stage::Interrupted when stopped already; Detach clears the output's interrupt that Stop may have left.
    void Attach(SoundOutput& output);
    void Detach();
    // Waits that long on the clock unless stopped first; returns false when stopped.
    bool Wait(Clock& clock, std::chrono::nanoseconds duration) const;

private:
    mutable std::mutex mutex_;
    bool stopped_ = false;
    SoundOutput* output_ = nullptr;
};

class KeyedTransmission {
public:
    // Keys the transmitter, arms the watchdog for the longest the output can take, and waits the lead time on the
    // clock (less when stopped meanwhile). Throws PttError when keying fails; the transmitter is then released
    // again and nothing may play.
    KeyedTransmission(Ptt& ptt, Clock& clock, const KeyingTimes& times, std::chrono::nanoseconds soundLength,
                      PttReport report, const TransmissionStop* stop = nullptr);
    // Without Finish (the sound failed, an exception): releases at once; a failed release goes to the report.
    ~KeyedTransmission();
    KeyedTransmission(const KeyedTransmission&) = delete;
    KeyedTransmission& operator=(const KeyedTransmission&) = delete;

    // After the last sample: waits the tail (cut short by a stop) and releases, with the watchdog still armed so
    // that a rig that stopped answering is bounded by it. Throws ReleaseError when the release fails twice.
    void Finish();
    bool WatchdogFired() const { return watchdog_ && watchdog_->Fired(); }

    // The longest an output can keep the transmitter: lead, sound, tail and the margin.
    static std::chrono::nanoseconds WatchdogLimit(const KeyingTimes& times, std::chrono::nanoseconds soundLength);

private:
    Ptt& ptt_;
    Clock& clock_;
    KeyingTimes times_;
    PttReport report_;
    const TransmissionStop* stop_;
    std::unique_ptr<Watchdog> watchdog_;
    bool released_ = false;
};

// The length of samples at the program's 16000 samples per second.
std::chrono::nanoseconds SoundLength(std::size_t samples);

// Plays samples keyed through ptt: key, lead, play, tail, release, as KeyedTransmission does; plays them as they
// are when ptt keys nothing. The output is opened before the transmitter is keyed, so a missing device keys
// nothing. Throws PttError when keying fails (nothing played) and what the output throws. A stop (or an interrupt
// of the output) ends it at once with SoundError of Stage::Interrupted, the transmitter released without the tail;
// one that comes only in the tail, after the whole sound, cuts the tail short and the play counts as done.
void PlayKeyed(SoundOutput& output, std::span<const std::int16_t> samples, Ptt& ptt, Clock& clock,
               const KeyingTimes& times, const PttReport& report, TransmissionStop* stop = nullptr);

// A duration in seconds as the messages write it: "8.4 s", or in Russian "8,4 с".
std::string SecondsText(std::chrono::nanoseconds duration);

} // namespace velmar
