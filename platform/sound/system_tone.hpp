// The platform's tone service and clock for the trainer: tones synthesized into a sound output, the steady clock.
#pragma once

#include "sound_output.hpp"
#include "speaker.hpp"

#include <vector>

namespace velmar {

// The system beep: a sine tone played synchronously through a sound output. Like a system beep it reports
// nothing: a missing device or a frequency it cannot sound (below 37 Hz or from 8000 Hz, half the sample rate, on)
// returns at once. Durations are cut to 65535 ms.
class SoundBeeper : public Beeper {
public:
    explicit SoundBeeper(SoundOutput& output) : output_(output) {}
    void Beep(std::uint32_t frequency, std::uint32_t duration) override;

    // The samples of a tone: a sine at half full scale with 2 ms fades at both ends, so it does not click.
    static std::vector<std::int16_t> ToneSamples(std::uint32_t frequency, std::uint32_t duration,
                                                 double amplitude = 16384.0);

    static constexpr std::uint32_t kLowestFrequency = 37;
    static constexpr std::uint32_t kLongestDuration = 65535;

private:
    SoundOutput& output_;
};

// The test tone to set a transmitter's level with: the signal's 615 Hz preamble tone at the signal's amplitude
// (30000), with the same 2 ms fades as a beep, 3 s long unless told.
inline constexpr std::uint32_t kTestToneMilliseconds = 3000;
inline constexpr std::uint32_t kTestToneFrequency = 615;
std::vector<std::int16_t> TestToneSamples(std::uint32_t milliseconds = kTestToneMilliseconds);

// std::chrono::steady_clock: it does not wrap at midnight.
class SteadyClock : public Clock {
public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    void SleepFor(std::chrono::nanoseconds duration) override;
};

} // namespace velmar
