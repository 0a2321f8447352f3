// Sound output through ALSA: the default device reaches PipeWire or PulseAudio on a desktop.
#pragma once

#include "sound_output.hpp"

#include <memory>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

namespace velmar {

// Plays through one ALSA PCM device, kept open between plays; Close or destruction releases it. Beside the playing
// stream a second, silent one stays prepared where the device takes two clients: through PulseAudio a connected
// stream keeps the server at the short latency asked for, else a 20 ms tone would take up to 2 s (measured on a
// null sink). A drained stream is reopened for the next play (about 5 ms) for the same reason.
class AlsaOutput : public SoundOutput {
public:
    // The device: the given name, else the environment's VELMAR_ALSA_DEVICE, else "default". bufferTime is the
    // device buffer in microseconds: what a play can start ahead of the sound, and what a tone waits at most.
    explicit AlsaOutput(std::string device = {}, unsigned bufferTime = kDefaultBufferTime);
    ~AlsaOutput() override;
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    // Opens the device now, when it is not open yet; throws SoundError when there is none.
    void Open();
    // Plays and drains; a device that fails is closed and reported by SoundError, the next play opens it again.
    void Play(std::span<const std::int16_t> samples) override;
    void Close();
    bool IsOpen() const { return pcm_ != nullptr; }
    const std::string& device() const { return device_; }

    static constexpr unsigned kDefaultBufferTime = 40000;

private:
    [[noreturn]] void Fail(const std::string& what, int error);
    snd_pcm_t* OpenStream() const;

    std::string device_;
    unsigned bufferTime_;
    snd_pcm_t* pcm_ = nullptr;
    snd_pcm_t* standby_ = nullptr;
};

// The device name an AlsaOutput with no name uses: VELMAR_ALSA_DEVICE, else "default".
std::string DefaultAlsaDevice();

} // namespace velmar
