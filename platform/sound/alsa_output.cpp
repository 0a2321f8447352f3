// ALSA playback: the device opened without blocking, written as its buffer has room, the end waited for, and every
// wait woken at once by an interrupt.
#include "alsa_output.hpp"

#include "message_language.hpp"
#include "sink_watcher.hpp"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace velmar {

namespace {

// ALSA prints its own diagnostics on stderr; our errors carry the device and the reason instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

// The device's period: what is written before the sound starts, and how often its position is known.
constexpr unsigned kPeriodTime = 10000; // microseconds
// The longest a wait for the device sleeps before it looks again (a device whose wake-up got lost).
constexpr int kLongestWait = 20; // milliseconds

} // namespace

std::string DefaultAlsaDevice() {
    const char* name = std::getenv("VELMAR_ALSA_DEVICE");
    return name != nullptr && *name != '\0' ? name : "default";
}

AlsaOutput::AlsaOutput(std::string device, unsigned bufferTime)
    : device_(device.empty() ? DefaultAlsaDevice() : std::move(device)), bufferTime_(bufferTime),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    snd_lib_error_set_handler(Quiet);
}

AlsaOutput::~AlsaOutput() {
    Close();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void AlsaOutput::SetDevice(std::string device) {
    std::string name = device.empty() ? DefaultAlsaDevice() : std::move(device);
    if (name != device_) {
        Close();
        device_ = std::move(name);
    }
}

void AlsaOutput::Open() {
    if (pcm_ != nullptr) {
        return;
    }
    const int error = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        pcm_ = nullptr;
        // ALSA says EINVAL for a card that is not there (hw:57,0) and ENOENT for a name it does not know: both
        // mean that there is no such device, whatever a caller makes of the codes at other stages.
        if (error == -EINVAL || error == -ENOENT || error == -ENODEV || error == -ENXIO) {
            throw SoundError(device_, SoundError::Stage::Open, ENOENT, Tr("no such device"));
        }
        throw SoundError(device_, SoundError::Stage::Open, -error, AlsaReason(error));
    }
    Configure();
}

// Our format, a buffer of about bufferTime, periods of 10 ms, and a start as soon as one period is written: a
// large buffer rides out a busy machine while the first sample still leaves at once.
void AlsaOutput::Configure() {
    snd_pcm_hw_params_t* hardware = nullptr;
    snd_pcm_hw_params_alloca(&hardware);
    unsigned bufferTime = bufferTime_;
    unsigned periodTime = std::min(kPeriodTime, bufferTime_ / 2);
    int error = snd_pcm_hw_params_any(pcm_, hardware);
    if (error >= 0) {
        error = snd_pcm_hw_params_set_rate_resample(pcm_, hardware, 1);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_access(pcm_, hardware, SND_PCM_ACCESS_RW_INTERLEAVED);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_format(pcm_, hardware, SND_PCM_FORMAT_S16_LE);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_channels(pcm_, hardware, 1);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_rate(pcm_, hardware, kSoundRate, 0);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_buffer_time_near(pcm_, hardware, &bufferTime, nullptr);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_period_time_near(pcm_, hardware, &periodTime, nullptr);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params(pcm_, hardware);
    }
    snd_pcm_uframes_t period = 0;
    if (error >= 0) {
        error = snd_pcm_hw_params_get_period_size(hardware, &period, nullptr);
    }
    snd_pcm_sw_params_t* software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    if (error >= 0) {
        error = snd_pcm_sw_params_current(pcm_, software);
    }
    if (error >= 0) {
        error = snd_pcm_sw_params_set_start_threshold(pcm_, software, period);
    }
    if (error >= 0) {
        error = snd_pcm_sw_params_set_avail_min(pcm_, software, period);
    }
    if (error >= 0) {
        error = snd_pcm_sw_params(pcm_, software);
    }
    if (error < 0) {
        Fail(SoundError::Stage::Configure, error);
    }
}

void AlsaOutput::UpdatePlayed(std::size_t written) {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) {
        delay = 0;
    }
    std::size_t played = written - std::min(written, static_cast<std::size_t>(delay));
    // A device that has not yet learnt its delay (a sound server's stream just started) would count the whole
    // buffer as played: no more can have played than the time since the start allows.
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) {
        played = 0;
        started_.reset();
    } else {
        if (!started_) {
            started_ = std::chrono::steady_clock::now();
        }
        const auto elapsed = std::chrono::steady_clock::now() - *started_;
        played = std::min<std::size_t>(
            played, static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) *
                        kSoundRate / 1000000);
    }
    played_.store(played, std::memory_order_relaxed);
}

void AlsaOutput::WakeForInterrupt() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void AlsaOutput::ClearInterrupt() {
    SoundOutput::ClearInterrupt();
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
}

void AlsaOutput::StopIfInterrupted() {
    if (InterruptRequested()) {
        snd_pcm_drop(pcm_); // the samples not yet played are dropped, not drained
        Close();
        ThrowIfInterrupted();
    }
}

void AlsaOutput::StopIfRemoved() {
    if (removed_.load()) {
        snd_pcm_drop(pcm_);
        Close();
        throw SoundError(device_, SoundError::Stage::Play, ENODEV, Tr("device removed"));
    }
}

void AlsaOutput::WaitForDevice(int timeout) {
    const int count = std::max(snd_pcm_poll_descriptors_count(pcm_), 0);
    std::vector<pollfd> watched(static_cast<std::size_t>(count) + 1);
    watched[0] = {wakeFd_, POLLIN, 0};
    if (count > 0) {
        snd_pcm_poll_descriptors(pcm_, watched.data() + 1, static_cast<unsigned>(count));
    }
    if (::poll(watched.data(), watched.size(), timeout) > 0 && count > 0) {
        unsigned short events = 0;
        snd_pcm_poll_descriptors_revents(pcm_, watched.data() + 1, static_cast<unsigned>(count), &events);
    }
}

void AlsaOutput::Play(std::span<const std::int16_t> samples) {
    played_.store(0, std::memory_order_relaxed);
    started_.reset();
    if (samples.empty()) {
        return;
    }
    ThrowIfInterrupted();
    // A drained stream is replaced by a fresh one: prepared again, a stream of the PulseAudio plugin starts only
    // after the server's longest latency (2 s on a null sink).
    if (pcm_ != nullptr && snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) {
        Close();
    }
    Open();
    // The watcher lives as long as this play; the wake-up of a removal is spent with it, so that it does not
    // hurry the waits of the next play.
    struct Watch {
        AlsaOutput& output;
        std::unique_ptr<SinkWatcher> watcher;
        ~Watch() {
            watcher.reset();
            if (output.removed_.exchange(false)) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(output.wakeFd_, &count, sizeof count);
            }
        }
    } watch{*this, nullptr};
    removed_.store(false);
    if (const std::string sink = SinkWatcher::SinkOfDevice(device_); !sink.empty()) {
        watch.watcher = std::make_unique<SinkWatcher>(sink, [this] {
            removed_.store(true);
            WakeForInterrupt();
        });
    }
    std::size_t done = 0;
    while (done < samples.size()) {
        StopIfInterrupted();
        StopIfRemoved();
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data() + done, samples.size() - done);
        if (written == -EAGAIN) {
            WaitForDevice(kLongestWait);
            continue;
        }
        if (written == -EINTR) {
            continue;
        }
        if (written == -EPIPE) {
            // The device ran dry before every sample was written: the sound has a gap. A stream whose device went
            // away (a sound server's sink removed) ends the same way; preparing it again tells the two apart.
            if (const int again = snd_pcm_prepare(pcm_); again < 0) {
                Fail(SoundError::Stage::Play, again);
            }
            Fail(SoundError::Stage::Underrun, static_cast<int>(written));
        }
        if (written < 0) {
            // A suspended device is woken once; anything else ends the play.
            if (written == -ESTRPIPE && snd_pcm_recover(pcm_, static_cast<int>(written), 1) == 0) {
                continue;
            }
            Fail(SoundError::Stage::Play, static_cast<int>(written));
        }
        done += static_cast<std::size_t>(written);
        UpdatePlayed(done);
    }
    // A sound shorter than a period has not started yet.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
        const int error = snd_pcm_start(pcm_);
        if (error < 0) {
            Fail(SoundError::Stage::Finish, error);
        }
    }
    // Every sample is written: wait until the device has played them, awake for an interrupt. The device's delay
    // says what it still holds, and no sound ends before its own length has passed since it started. A device that
    // runs dry now has played everything: that is the end, not a gap.
    for (;;) {
        StopIfInterrupted();
        StopIfRemoved();
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) {
            break;
        }
        UpdatePlayed(samples.size());
        const std::size_t left = samples.size() - played_.load(std::memory_order_relaxed);
        if (left == 0) {
            break;
        }
        pollfd watched{wakeFd_, POLLIN, 0};
        ::poll(&watched, 1, std::clamp(static_cast<int>(left * 1000 / kSoundRate), 1, kLongestWait));
    }
    snd_pcm_drop(pcm_); // nothing is left in it
    played_.store(samples.size(), std::memory_order_relaxed);
}

void AlsaOutput::Close() {
    if (pcm_ != nullptr) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
}

void AlsaOutput::Fail(SoundError::Stage stage, int error) {
    Close();
    throw SoundError(device_, stage, -error, AlsaReason(error));
}

std::string AlsaReason(int error) {
    // ALSA's own codes lie above the system's.
    return error < 0 && -error < SND_ERROR_BEGIN ? SystemReason(-error) : snd_strerror(error);
}

} // namespace velmar
