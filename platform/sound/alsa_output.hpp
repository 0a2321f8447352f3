// Sound output through ALSA: the default device reaches PipeWire or PulseAudio on a desktop.
#pragma once

#include "sound_output.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

namespace velmar {

// Plays through one ALSA PCM device. The device is opened by the first play and stays open until Release (or
// Close, or destruction), so that a run of short tones does not open it for each; a drained stream is replaced
// by a fresh one for the next play (about 5 ms), because a stream of the PulseAudio plugin prepared again starts
// only after the server's longest latency. An underrun before the last sample is written, which leaves a gap in
// the sound, ends the play as a failure: a signal with a gap does not program the repeater. The device is never
// waited on blindly: Interrupt wakes every wait of a play at once. A sink of the sound server named as the device
// ("pulse:SINK") is watched while it plays: when the server removes it, which would move the stream to another
// sink, the play fails at once (Stage::Play, ENODEV) instead of sending the rest elsewhere.
class AlsaOutput : public SoundOutput {
public:
    // The device: the given name, else the environment's VELMAR_ALSA_DEVICE, else "default". bufferTime is the
    // device buffer in microseconds: how long the device plays on while this process gets no time. The sound
    // starts once its first 10 ms are written, whatever the buffer.
    explicit AlsaOutput(std::string device = {}, unsigned bufferTime = kDefaultBufferTime);
    ~AlsaOutput() override;
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    // Opens the device now, when it is not open yet; throws SoundError when there is none.
    void Open() override;
    // Plays and drains; a device that fails is closed and reported by SoundError, the next play opens it again.
    void Play(std::span<const std::int16_t> samples) override;
    std::size_t PlayedSamples() const override { return played_.load(std::memory_order_relaxed); }
    void Release() override { Close(); }
    void ClearInterrupt() override;
    std::string DeviceName() const override { return device_; }
    void Close();
    bool IsOpen() const { return pcm_ != nullptr; }
    const std::string& device() const { return device_; }
    // Another device for the next play (empty: VELMAR_ALSA_DEVICE, else "default"); an open stream is closed.
    void SetDevice(std::string device);

    static constexpr unsigned kDefaultBufferTime = 500000;

protected:
    void WakeForInterrupt() override;

private:
    void Configure();
    [[noreturn]] void Fail(SoundError::Stage stage, int error);
    void UpdatePlayed(std::size_t written);
    // Drops what the device holds, closes it and throws, when an interrupt is requested.
    void StopIfInterrupted();
    // Drops what the device holds, closes it and throws, when the device was removed while playing.
    void StopIfRemoved();
    // Until the device has room, an interrupt comes, or the timeout (ms) has passed.
    void WaitForDevice(int timeout);

    std::string device_;
    unsigned bufferTime_;
    int wakeFd_ = -1; // an eventfd that an interrupt writes to
    snd_pcm_t* pcm_ = nullptr;
    std::atomic<std::size_t> played_{0};
    std::atomic<bool> removed_{false};                             // the watched sink was removed during this play
    std::optional<std::chrono::steady_clock::time_point> started_; // when the device began to play this sound
};

// The device name an AlsaOutput with no name uses: VELMAR_ALSA_DEVICE, else "default".
std::string DefaultAlsaDevice();

// The reason of an ALSA error code in the program's language: the system's reasons translated, ALSA's own as
// ALSA words them.
std::string AlsaReason(int error);

} // namespace velmar
