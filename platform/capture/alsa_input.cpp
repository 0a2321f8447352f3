// ALSA capture: open, set to 16-bit mono at 16000 per second, start, and read what has arrived without blocking.
#include "alsa_input.hpp"

#include "alsa_output.hpp"
#include "message_language.hpp"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>

namespace velmar {

namespace {

// ALSA prints its own diagnostics on stderr; our errors carry the device and the reason instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

// Samples asked for per read call: 100 ms.
constexpr snd_pcm_uframes_t kChunk = kSoundRate / 10;
constexpr std::size_t kMostPerRead = 4 * kSoundRate;

} // namespace

AlsaInput::AlsaInput(std::string device, unsigned bufferTime, unsigned periodTime)
    : device_(device.empty() ? DefaultAlsaDevice() : std::move(device)) {
    snd_lib_error_set_handler(Quiet);
    // Non-blocking: the reader waits with a timeout, so that Ctrl+C is seen even when no sound comes.
    int error = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (error < 0) {
        pcm_ = nullptr;
        // A card that is not there (EINVAL) or a name ALSA does not know (ENOENT): no such device, as for output.
        if (error == -EINVAL || error == -ENOENT || error == -ENODEV || error == -ENXIO) {
            throw SoundError(device_, SoundError::Stage::Open, ENOENT, Tr("no such device"));
        }
        throw SoundError(device_, SoundError::Stage::Open, -error, AlsaReason(error));
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int dir = 0;
    if ((error = snd_pcm_hw_params_any(pcm_, hw)) < 0 ||
        (error = snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1)) < 0 ||
        (error = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (error = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16)) < 0 ||
        (error = snd_pcm_hw_params_set_channels(pcm_, hw, 1)) < 0 ||
        (error = snd_pcm_hw_params_set_rate(pcm_, hw, kSoundRate, 0)) < 0 ||
        (error = snd_pcm_hw_params_set_period_time_near(pcm_, hw, &periodTime, &dir)) < 0 ||
        (error = snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &bufferTime, &dir)) < 0 ||
        (error = snd_pcm_hw_params(pcm_, hw)) < 0) {
        Fail(SoundError::Stage::Configure, error, "");
    }
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_hw_params_get_buffer_size(hw, &bufferSize);
    bufferSamples_ = std::max<std::size_t>(bufferSize, kChunk);
    if ((error = snd_pcm_start(pcm_)) < 0) {
        Fail(SoundError::Stage::Other, error, Tr("cannot start recording: "));
    }
}

AlsaInput::~AlsaInput() {
    if (pcm_ != nullptr) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
}

AlsaInput::ReadResult AlsaInput::Read(std::vector<std::int16_t>& samples, int timeoutMs) {
    ReadResult result;
    const int ready = snd_pcm_wait(pcm_, timeoutMs);
    if (ready == 0 || ready == -EINTR) {
        return result;
    }
    if (ready == -EPIPE || ready == -ESTRPIPE) {
        Restart(ready, result);
        return result;
    }
    if (ready < 0) {
        Fail(SoundError::Stage::Other, ready, Tr("cannot record: "));
    }
    ReadAll(samples, result);
    return result;
}

AlsaInput::ReadResult AlsaInput::ReadAvailable(std::vector<std::int16_t>& samples) {
    ReadResult result;
    ReadAll(samples, result);
    return result;
}

void AlsaInput::ReadAll(std::vector<std::int16_t>& samples, ReadResult& result) {
    // A real device holds at most its buffer; one that never runs dry (ALSA's "null" gives silence as fast as it
    // is read) is taken in pieces, so that one read's memory stays bounded.
    const std::size_t limit = samples.size() + kMostPerRead;
    while (samples.size() < limit) {
        const std::size_t before = samples.size();
        samples.resize(before + kChunk);
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, samples.data() + before, kChunk);
        samples.resize(before + static_cast<std::size_t>(got > 0 ? got : 0));
        if (got > 0) {
            result.samples += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0 || got == -EAGAIN) {
            return;
        }
        if (got == -EINTR) {
            continue;
        }
        if (got == -EPIPE || got == -ESTRPIPE) {
            Restart(static_cast<int>(got), result);
            return;
        }
        Fail(SoundError::Stage::Other, static_cast<int>(got), Tr("cannot record: "));
    }
}

// After an overrun (the reader fell a whole buffer behind) or a suspend, the stream is prepared and started again.
void AlsaInput::Restart(int cause, ReadResult& result) {
    result.overrun = true;
    int error = snd_pcm_recover(pcm_, cause, 1);
    if (error < 0 || (error = snd_pcm_start(pcm_)) < 0) {
        Fail(SoundError::Stage::Other, error, Tr("cannot record after an overrun: "));
    }
}

void AlsaInput::Fail(SoundError::Stage stage, int error, const std::string& doing) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    throw SoundError(device_, stage, -error, doing + AlsaReason(error));
}

} // namespace velmar
