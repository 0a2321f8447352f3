// ALSA playback: open once, write with recovery from underruns, drain to the end of the sound.
#include "alsa_output.hpp"

#include <alsa/asoundlib.h>
#include <cstdlib>

namespace velmar {

namespace {

// ALSA prints its own diagnostics on stderr; our errors carry the device and the reason instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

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

void AlsaOutput::Open() {
    if (pcm_ == nullptr) {
        pcm_ = OpenStream();
    }
    if (standby_ == nullptr) {
        // Best effort: a device that takes only one client simply has no standby.
        try {
            standby_ = OpenStream();
        } catch (const SoundError&) {
        }
    }
}

snd_pcm_t* AlsaOutput::OpenStream() const {
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (error < 0) {
        throw SoundError("no sound device: cannot open ALSA device \"" + device_ + "\": " + snd_strerror(error));
    }
    error =
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSoundRate, 1, bufferTime_);
    if (error < 0) {
        snd_pcm_close(pcm);
        throw SoundError("sound device \"" + device_ +
                         "\": cannot set 16-bit mono at 16000 Hz: " + snd_strerror(error));
    }
    return pcm;
}

void AlsaOutput::Play(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return;
    }
    // A drained stream is replaced by a fresh one: prepared again, a stream of the PulseAudio plugin starts only
    // after the server's longest latency (2 s on a null sink).
    if (pcm_ != nullptr && snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    Open();
    std::size_t done = 0;
    while (done < samples.size()) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data() + done, samples.size() - done);
        if (written < 0) {
            // An underrun or a suspend is recovered and the rest played; anything else ends the play.
            const int error = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
            if (error < 0) {
                Fail("cannot play", error);
            }
            continue;
        }
        done += static_cast<std::size_t>(written);
    }
    const int error = snd_pcm_drain(pcm_);
    if (error < 0) {
        Fail("cannot finish playing", error);
    }
}

void AlsaOutput::Close() {
    for (snd_pcm_t** pcm : {&pcm_, &standby_}) {
        if (*pcm != nullptr) {
            snd_pcm_close(*pcm);
            *pcm = nullptr;
        }
    }
}

void AlsaOutput::Fail(const std::string& what, int error) {
    Close();
    throw SoundError("sound device \"" + device_ + "\": " + what + ": " + snd_strerror(error));
}

} // namespace velmar
