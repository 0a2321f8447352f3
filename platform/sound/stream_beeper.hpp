// Beeps through a sound device kept open while the trainer runs, played by a thread of the beeper's own.
#pragma once

#include "sound_output.hpp"
#include "speaker.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace velmar {

// Between Start and Stop its thread holds an ALSA stream open and keeps a little silence queued in it, so a tone
// asked for goes into a running stream and sounds within a few milliseconds; no caller ever waits for the device.
// Opening a stream and starting it after a pause can take seconds on a sound server, which is why the stream is
// not opened per tone. A device that cannot be opened or fails is kept as the run's failure, taken once.
class StreamBeeper : public Beeper {
public:
    // queued: how much sound the thread keeps ahead of the loudspeaker, which is how late every tone starts;
    // bufferTime: the device's buffer (a sound server's share of it included).
    explicit StreamBeeper(std::chrono::microseconds queued = kDefaultQueued,
                          std::chrono::microseconds bufferTime = kDefaultBufferTime);
    ~StreamBeeper() override;
    StreamBeeper(const StreamBeeper&) = delete;
    StreamBeeper& operator=(const StreamBeeper&) = delete;

    // Opens the device (ALSA's name; empty: VELMAR_ALSA_DEVICE, else "default") on the beeper's thread and keeps it
    // fed until Stop; tones sound at levelDb (-40..0). A new Start begins a new run: its failure is new, too.
    void Start(std::string device, double levelDb);
    // Lets the device go on the beeper's thread; tones not yet played are dropped.
    void Stop();
    // Waits until the device is closed, at most timeout; true when it is. For a play that needs the device next.
    bool WaitClosed(std::chrono::milliseconds timeout);

    // Queues the tone (the same samples SoundBeeper plays) and returns at once. Between runs, and for what a
    // system beep would not take (below 37 Hz, from 8000 Hz on, 0 ms), nothing sounds.
    void Beep(std::uint32_t frequency, std::uint32_t duration) override;

    // The run's first failure of the device, once; later calls in the same run give nothing.
    std::optional<SoundError> TakeFailure();
    // The device of the current (or last) run.
    std::string Device() const;
    // Whether the device is open and fed now.
    bool StreamOpen() const;
    // How many tones of this run have gone into the stream whole.
    std::size_t TonesWritten() const;
    // How often in this run the device ran dry (the thread was kept from feeding it) and was started again.
    std::size_t Underruns() const;

    // Measured on a private PulseAudio's null sink on a loaded machine (load 14 on two cores): 30 ms ahead with
    // a 20 ms buffer never ran dry in runs where 15 ms, or a larger buffer, did.
    static constexpr std::chrono::microseconds kDefaultQueued{30000};
    static constexpr std::chrono::microseconds kDefaultBufferTime{20000};

private:
    void Run();
    // Feeds one open stream until the run ends or the device fails.
    void Feed(snd_pcm_t* pcm, std::uint64_t run, const std::string& device);
    void Fail(std::uint64_t run, SoundError error);

    const std::chrono::microseconds queued_;
    const unsigned bufferTime_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable closed_;
    bool quit_ = false;
    bool wanted_ = false;
    bool open_ = false; // the thread holds the device, or is opening it
    bool failed_ = false;
    std::uint64_t run_ = 0;
    std::string device_;
    double levelDb_ = 0.0;
    std::deque<std::vector<std::int16_t>> tones_;
    std::size_t tonesWritten_ = 0;
    std::size_t underruns_ = 0;
    std::optional<SoundError> failure_;
    std::thread thread_;
};

} // namespace velmar
