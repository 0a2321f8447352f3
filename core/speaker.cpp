// Speaker tone and delay: rounding, the sound switch, the wait, and the legacy path's port traffic.
#include "speaker.hpp"

#include <cmath>
#include <limits>

namespace velmar {

namespace {

// A rounded value as the tone service's unsigned 32-bit count; NaN and negatives give 0.
std::uint32_t Saturate32(double value) {
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

// The low 16 bits of a rounded value, as a 16-bit parameter takes it; NaN and values beyond 64 bits give 0.
std::uint16_t Low16(double value) {
    if (!(std::abs(value) < 9.2e18)) {
        return 0;
    }
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(value));
}

} // namespace

double RoundHalfEven(double value) {
    if (std::abs(value - std::trunc(value)) == 0.5) {
        return 2.0 * std::round(value / 2.0);
    }
    return std::round(value);
}

std::uint8_t RecordingPorts::Read(std::uint16_t port) {
    accesses_.push_back({false, port, readValue_});
    return readValue_;
}

void RecordingPorts::Write(std::uint16_t port, std::uint8_t value) {
    accesses_.push_back({true, port, value});
}

Speaker::Speaker(Beeper& beeper, PortIo& ports, Clock& clock, TonePlatform platform)
    : beeper_(beeper), ports_(ports), clock_(clock), platform_(platform) {}

void Speaker::Tone(double frequency, double duration) {
    if (!soundEnabled_) {
        return;
    }
    const double f = RoundHalfEven(frequency);
    const double d = RoundHalfEven(duration);
    if (platform_ == TonePlatform::SystemBeep) {
        beeper_.Beep(Saturate32(f), Saturate32(d));
        return;
    }
    StartSpeakerTone(f);
    Wait(Low16(d));
    StopSpeakerTone();
}

void Speaker::Wait(std::uint16_t ms) {
    const auto t0 = clock_.Now();
    const auto limit = std::chrono::nanoseconds(std::chrono::milliseconds(ms));
    for (;;) {
        const auto elapsed = clock_.Now() - t0;
        if (elapsed > limit) {
            return;
        }
        // Sleep to just past the limit instead of spinning; the loop still ends only on a reading beyond it.
        clock_.SleepFor(limit - elapsed + std::chrono::nanoseconds(1));
    }
}

void Speaker::StartSpeakerTone(double frequency) {
    if (!soundEnabled_ || !(frequency >= 0.0 && frequency <= 20000.0)) {
        return;
    }
    const auto w = static_cast<std::uint16_t>(RoundHalfEven(frequency));
    if (w <= 19) {
        WritePort(kTimerChannel2Port, 0xFF);
        WritePort(kTimerChannel2Port, 0xFF);
    } else {
        const std::uint32_t divisor = kTimerClock / w;
        WritePort(kTimerChannel2Port, static_cast<std::uint8_t>(divisor & 0xFF));
        WritePort(kTimerChannel2Port, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
    }
    WritePort(kSpeakerGatePort, static_cast<std::uint8_t>(ReadPort(kSpeakerGatePort) | 0x03));
}

void Speaker::StopSpeakerTone() {
    if (platform_ == TonePlatform::SystemBeep) {
        return;
    }
    WritePort(kTimerCommandPort, 0xB6);
    WritePort(kSpeakerGatePort, static_cast<std::uint8_t>(ReadPort(kSpeakerGatePort) & 0xFC));
}

} // namespace velmar
