// ALSA playback: open on the first play, write in periods with the position kept, drain to the end of the sound.
#include "alsa_output.hpp"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdlib>

namespace velmar {

namespace {

// ALSA prints its own diagnostics on stderr; our errors carry the device and the reason instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

// Written per call, so that the position is known while a long sound plays: 10 ms.
constexpr std::size_t kChunk = kSoundRate / 100;

} // namespace

std::string DefaultAlsaDevice() {
    const char* name = std::getenv("VELMAR_ALSA_DEVICE");
    return name != nullptr && *name != '\0' ? name : "default";
}

AlsaOutput::AlsaOutput(std::string device, unsigned bufferTime)
    : device_(device.empty() ? DefaultAlsaDevice() : std::move(device)), bufferTime_(bufferTime) {
    snd_lib_error_set_handler(Quiet);
}

AlsaOutput::~AlsaOutput() {
    Close();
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
    int error = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (error < 0) {
        pcm_ = nullptr;
        throw SoundError(device_, SoundError::Stage::Open, -error, snd_strerror(error));
    }
    error =
        snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSoundRate, 1, bufferTime_);
    if (error < 0) {
        Fail(SoundError::Stage::Configure, error);
    }
}

void AlsaOutput::UpdatePlayed(std::size_t written) {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) {
        delay = 0;
    }
    played_.store(written - std::min(written, static_cast<std::size_t>(delay)), std::memory_order_relaxed);
}

void AlsaOutput::Play(std::span<const std::int16_t> samples) {
    played_.store(0, std::memory_order_relaxed);
    if (samples.empty()) {
        return;
    }
    // A drained stream is replaced by a fresh one: prepared again, a stream of the PulseAudio plugin starts only
    // after the server's longest latency (2 s on a null sink).
    if (pcm_ != nullptr && snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) {
        Close();
    }
    Open();
    std::size_t done = 0;
    while (done < samples.size()) {
        const std::size_t count = std::min(kChunk, samples.size() - done);
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data() + done, count);
        if (written == -EPIPE) {
            Fail(SoundError::Stage::Underrun, static_cast<int>(written));
        }
        if (written == -EINTR || written == -EAGAIN) {
            continue;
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
    // A sound shorter than the buffer has not started yet; drain starts it.
    const int error = snd_pcm_drain(pcm_);
    if (error == -EPIPE) {
        Fail(SoundError::Stage::Underrun, error);
    }
    if (error < 0) {
        Fail(SoundError::Stage::Finish, error);
    }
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
    throw SoundError(device_, stage, -error, snd_strerror(error));
}

} // namespace velmar
