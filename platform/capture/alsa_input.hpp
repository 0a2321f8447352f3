// Sound input through ALSA: 16-bit mono samples at 16000 per second from a capture device, read as they come.
#pragma once

#include "sound_output.hpp"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace velmar {

// Captures from one ALSA PCM device at the decoder's rate. The device converts: the ALSA plug layer ("plughw:",
// "default") or the sound server ("pulse", "pulse:SOURCE") resamples and mixes down, so the samples read are what
// a recording at 16000 per second would hold. The stream runs from construction to destruction.
class AlsaInput {
public:
    // What one Read gave.
    struct ReadResult {
        std::size_t samples = 0; // appended to the buffer
        bool overrun = false;    // the device's buffer was full before this read: samples were lost before these
    };

    // Opens and starts the device: the given name, else VELMAR_ALSA_DEVICE, else "default". bufferTime is the
    // device's buffer in microseconds, what the reader may fall behind before samples are lost; periodTime how
    // often samples arrive. Throws SoundError naming the device and the reason.
    explicit AlsaInput(std::string device = {}, unsigned bufferTime = kDefaultBufferTime,
                       unsigned periodTime = kDefaultPeriodTime);
    ~AlsaInput();
    AlsaInput(const AlsaInput&) = delete;
    AlsaInput& operator=(const AlsaInput&) = delete;

    // Waits up to timeoutMs for samples and appends every sample there is (at most four seconds) to `samples`; returns
    // with none after the time or when a signal interrupts the wait. Throws SoundError when the device fails (it is
    // gone, or its server is); the samples appended before stay, and the input is closed (read no more).
    ReadResult Read(std::vector<std::int16_t>& samples, int timeoutMs);
    // Appends what the device holds now without waiting (to take the last samples before stopping), at most four
    // seconds.
    ReadResult ReadAvailable(std::vector<std::int16_t>& samples);

    const std::string& device() const { return device_; }
    // The device's buffer as set up: how long the reader may be held up before samples are lost.
    double BufferSeconds() const { return double(bufferSamples_) / kSoundRate; }

    static constexpr unsigned kDefaultBufferTime = 2000000;
    static constexpr unsigned kDefaultPeriodTime = 50000;

private:
    [[noreturn]] void Fail(SoundError::Stage stage, int error, const std::string& doing);
    // Reads until the device has nothing more, or four seconds of samples.
    void ReadAll(std::vector<std::int16_t>& samples, ReadResult& result);
    void Restart(int cause, ReadResult& result);

    std::string device_;
    snd_pcm_t* pcm_ = nullptr;
    std::size_t bufferSamples_ = 0;
};

} // namespace velmar
