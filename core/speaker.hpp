// Speaker tone and delay of the trainer: Tone, Wait, the legacy speaker path and its port traffic.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace velmar {

// Rounds to the nearest whole number, halves to the even neighbour (20.5 -> 20, 21.5 -> 22).
double RoundHalfEven(double value);

// A clock that does not wrap at midnight. Tests step it; the program uses the steady clock of the platform.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // Waits about that long; a stepped clock just moves on by it.
    virtual void SleepFor(std::chrono::nanoseconds duration) = 0;
};

// The system's tone service: sounds a tone, either returning when it has ended or handing it to a device that
// plays it meanwhile. Failures are not thrown at the caller.
class Beeper {
public:
    virtual ~Beeper() = default;
    virtual void Beep(std::uint32_t frequency, std::uint32_t duration) = 0; // Hz, ms
};

// The I/O ports of the PC's interval timer and speaker.
class PortIo {
public:
    virtual ~PortIo() = default;
    virtual std::uint8_t Read(std::uint16_t port) = 0;
    virtual void Write(std::uint16_t port, std::uint8_t value) = 0;
};

// The only PortIo of this platform: it touches no port, it records every access and reads a set value.
class RecordingPorts : public PortIo {
public:
    struct Access {
        bool write;
        std::uint16_t port;
        std::uint8_t value; // the value written, or the value a read returned
        bool operator==(const Access&) const = default;
    };

    explicit RecordingPorts(std::uint8_t readValue = 0) : readValue_(readValue) {}
    std::uint8_t Read(std::uint16_t port) override;
    void Write(std::uint16_t port, std::uint8_t value) override;
    const std::vector<Access>& accesses() const { return accesses_; }
    void Clear() { accesses_.clear(); }

private:
    std::uint8_t readValue_;
    std::vector<Access> accesses_;
};

// Which tone service a platform has: a system beep with frequency and duration, or only the speaker's ports.
enum class TonePlatform { SystemBeep, LegacyPorts };

inline constexpr std::uint32_t kTimerClock = 1193180; // input clock of the interval timer, Hz
inline constexpr std::uint16_t kTimerChannel2Port = 0x42;
inline constexpr std::uint16_t kTimerCommandPort = 0x43;
inline constexpr std::uint16_t kSpeakerGatePort = 0x61;

// Tones and delays of the trainer. With sound switched off (SetSoundEnabled(false)) every tone is silent; sound is on
// from the start.
class Speaker {
public:
    Speaker(Beeper& beeper, PortIo& ports, Clock& clock, TonePlatform platform = TonePlatform::SystemBeep);

    bool SoundEnabled() const { return soundEnabled_; }
    void SetSoundEnabled(bool on) { soundEnabled_ = on; }

    // A tone of frequency Hz for duration ms, both rounded halves to even; returns when the beeper does (on the
    // legacy path when it has ended). Does nothing at once while sound is switched off. Values beyond what the tone
    // service takes are saturated (negative -> 0).
    void Tone(double frequency, double duration);

    // Waits until more than ms milliseconds have passed on the clock; sleeps instead of spinning.
    void Wait(std::uint16_t ms);

    // The legacy path: programs channel 2 of the interval timer with the divisor for frequency and gates it to the
    // speaker. Does nothing while sound is switched off or outside 0..20000 Hz.
    void StartSpeakerTone(double frequency);
    // The legacy path: resets channel 2 and ungates the speaker; does nothing on a platform with a system beep.
    void StopSpeakerTone();

    std::uint8_t ReadPort(std::uint16_t port) { return ports_.Read(port); }
    void WritePort(std::uint16_t port, std::uint8_t value) { ports_.Write(port, value); }

private:
    Beeper& beeper_;
    PortIo& ports_;
    Clock& clock_;
    TonePlatform platform_;
    bool soundEnabled_ = true;
};

} // namespace velmar
