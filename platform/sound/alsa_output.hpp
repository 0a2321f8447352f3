// Sound output through ALSA: the default device reaches PipeWire or PulseAudio on a desktop.
#pragma once

#include "sound_output.hpp"

#include <memory>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

namespace velmar {

// Plays through one ALSA PCM device, kept open between plays so that short tones start without the cost of an
// open; Close or destruction releases it.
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

    std::string device_;
    unsigned bufferTime_;
    snd_pcm_t* pcm_ = nullptr;
};

// The device name an AlsaOutput with no name uses: VELMAR_ALSA_DEVICE, else "default".
std::string DefaultAlsaDevice();

} // namespace velmar
