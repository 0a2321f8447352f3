// The beeper's thread: opens the device of a run, keeps a little silence queued, writes tones as they come.
#include "stream_beeper.hpp"

#include "alsa_output.hpp"
#include "system_tone.hpp"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>

namespace velmar {

namespace {

// Silence goes in slices this long; a tone goes in whole.
constexpr std::size_t kSlice = kSoundRate / 200; // 5 ms

void Quiet(const char*, int, const char*, int, const char*, ...) {}

SoundError DeviceError(const std::string& device, SoundError::Stage stage, int error) {
    return SoundError(device, stage, -error, AlsaReason(error));
}

// Opens the device for 16-bit mono at 16000 Hz, started by its first samples rather than by a full buffer.
snd_pcm_t* OpenStream(const std::string& device, unsigned bufferTime) {
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (error < 0) {
        throw DeviceError(device, SoundError::Stage::Open, error);
    }
    snd_pcm_sw_params_t* sw = nullptr;
    error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSoundRate, 1, bufferTime);
    if (error >= 0) {
        snd_pcm_sw_params_alloca(&sw);
        error = snd_pcm_sw_params_current(pcm, sw);
    }
    if (error >= 0) {
        error = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
    }
    // Never stopped for running dry: a sound server takes what is written at once, so the device's own buffer is
    // empty most of the time; what counts is the delay to the loudspeaker, which the thread keeps up.
    snd_pcm_uframes_t boundary = 0;
    if (error >= 0) {
        error = snd_pcm_sw_params_get_boundary(sw, &boundary);
    }
    if (error >= 0) {
        error = snd_pcm_sw_params_set_stop_threshold(pcm, sw, boundary);
    }
    if (error >= 0) {
        error = snd_pcm_sw_params(pcm, sw);
    }
    if (error < 0) {
        snd_pcm_close(pcm);
        throw DeviceError(device, SoundError::Stage::Configure, error);
    }
    return pcm;
}

} // namespace

StreamBeeper::StreamBeeper(std::chrono::microseconds queued, std::chrono::microseconds bufferTime)
    : queued_(queued), bufferTime_(static_cast<unsigned>(bufferTime.count())) {
    snd_lib_error_set_handler(Quiet);
    thread_ = std::thread([this] { Run(); });
}

StreamBeeper::~StreamBeeper() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void StreamBeeper::Start(std::string device, double levelDb) {
    {
        const std::lock_guard lock(mutex_);
        ++run_;
        wanted_ = true;
        device_ = device.empty() ? DefaultAlsaDevice() : std::move(device);
        levelDb_ = levelDb;
        tones_.clear();
        tonesWritten_ = 0;
        underruns_ = 0;
        failure_.reset();
        failed_ = false;
    }
    wake_.notify_all();
}

void StreamBeeper::Stop() {
    {
        const std::lock_guard lock(mutex_);
        wanted_ = false;
        tones_.clear();
    }
    wake_.notify_all();
}

bool StreamBeeper::WaitClosed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return closed_.wait_for(lock, timeout, [this] { return !open_; });
}

void StreamBeeper::Beep(std::uint32_t frequency, std::uint32_t duration) {
    if (frequency < SoundBeeper::kLowestFrequency || frequency >= kSoundRate / 2 || duration == 0) {
        return;
    }
    double levelDb = 0.0;
    {
        const std::lock_guard lock(mutex_);
        if (!wanted_ || failed_) {
            return;
        }
        levelDb = levelDb_;
    }
    std::vector<std::int16_t> samples = AtLevel(SoundBeeper::ToneSamples(frequency, duration), levelDb);
    {
        const std::lock_guard lock(mutex_);
        if (!wanted_ || failed_) {
            return;
        }
        tones_.push_back(std::move(samples));
    }
    wake_.notify_all();
}

std::optional<SoundError> StreamBeeper::TakeFailure() {
    const std::lock_guard lock(mutex_);
    std::optional<SoundError> failure;
    failure.swap(failure_);
    return failure;
}

std::string StreamBeeper::Device() const {
    const std::lock_guard lock(mutex_);
    return device_;
}

bool StreamBeeper::StreamOpen() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

std::size_t StreamBeeper::Underruns() const {
    const std::lock_guard lock(mutex_);
    return underruns_;
}

std::size_t StreamBeeper::TonesWritten() const {
    const std::lock_guard lock(mutex_);
    return tonesWritten_;
}

void StreamBeeper::Fail(std::uint64_t run, SoundError error) {
    const std::lock_guard lock(mutex_);
    if (run == run_ && !failed_) {
        failed_ = true;
        failure_ = std::move(error);
        tones_.clear();
    }
}

void StreamBeeper::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || wanted_; });
        if (quit_) {
            return;
        }
        const std::uint64_t run = run_;
        const std::string device = device_;
        open_ = true;
        lock.unlock();
        try {
            snd_pcm_t* pcm = OpenStream(device, bufferTime_);
            Feed(pcm, run, device);
            snd_pcm_close(pcm);
        } catch (const SoundError& error) {
            Fail(run, error);
        }
        lock.lock();
        open_ = false;
        closed_.notify_all();
        // A device that failed is not tried again in the same run.
        wake_.wait(lock, [this, run] { return quit_ || !wanted_ || run_ != run; });
    }
}

void StreamBeeper::Feed(snd_pcm_t* pcm, std::uint64_t run, const std::string& device) {
    const std::int64_t queued = queued_.count() * kSoundRate / 1000000;
    const std::vector<std::int16_t> silence(kSlice, 0);
    std::vector<std::int16_t> tone;
    std::size_t toneAt = 0;
    // Samples written since the stream (re)started against the time since then: the thread keeps `queued` ahead of
    // the clock. The device's own report is no guide here: a sound server takes what is written at once, and its
    // delay includes its output's latency, not only what is left to play of ours.
    std::int64_t written = 0;
    auto since = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (quit_ || !wanted_ || run_ != run) {
                return;
            }
            if (toneAt == tone.size() && !tones_.empty()) {
                tone = std::move(tones_.front());
                tones_.pop_front();
                toneAt = 0;
            }
            if (written == 0) {
                since = std::chrono::steady_clock::now();
            }
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since);
            const std::int64_t ahead = written - elapsed.count() * kSoundRate / 1000000;
            if (toneAt == tone.size() && ahead >= queued) {
                // Enough is queued: sleep until a slice of it has played, or a tone or the end of the run comes.
                const auto wait = std::chrono::microseconds((ahead - queued) * 1000000 / kSoundRate + 1000);
                wake_.wait_for(lock, std::min(wait, std::chrono::microseconds(5000)),
                               [&] { return quit_ || !wanted_ || run_ != run || !tones_.empty(); });
                continue;
            }
        }
        const bool toneWaiting = toneAt < tone.size();
        const std::int16_t* data = toneWaiting ? tone.data() + toneAt : silence.data();
        const std::size_t count = toneWaiting ? tone.size() - toneAt : silence.size();
        const snd_pcm_sframes_t result = snd_pcm_writei(pcm, data, count);
        if (result == -EINTR || result == -EAGAIN) {
            continue;
        }
        if (result < 0) {
            // A gap (the thread was kept from running) or a suspended device: start again, a little late.
            if ((result == -EPIPE || result == -ESTRPIPE) && snd_pcm_recover(pcm, static_cast<int>(result), 1) == 0) {
                written = 0;
                const std::lock_guard lock(mutex_);
                ++underruns_;
                continue;
            }
            snd_pcm_close(pcm);
            throw DeviceError(device, SoundError::Stage::Play, static_cast<int>(result));
        }
        written += result;
        if (toneWaiting) {
            toneAt += static_cast<std::size_t>(result);
            if (toneAt == tone.size()) {
                const std::lock_guard lock(mutex_);
                ++tonesWritten_;
            }
        }
    }
}

} // namespace velmar
