// Tones played through a sound output, and sleeping on the steady clock.
#include "system_tone.hpp"

#include "synthesizer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace velmar {

std::vector<std::int16_t> SoundBeeper::ToneSamples(std::uint32_t frequency, std::uint32_t duration, double amplitude) {
    // The duration is cut to kLongestDuration before it is multiplied; 250 ms gives a quarter of
    // kSoundRate samples, and the division by 1000 truncates.
    const std::size_t count = static_cast<std::size_t>(std::min(duration, kLongestDuration)) * kSoundRate / 1000;
    // The fade is 2 ms but at most half the tone, so the two fades never overlap; a tone of 0 or 1
    // samples gets a fade of 0 and no ramp.
    const std::size_t fade = std::min<std::size_t>(kSoundRate / 500, count / 2);
    std::vector<std::int16_t> samples(count);
    const double step = 2.0 * std::numbers::pi * frequency / kSoundRate;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t edge = std::min(i, count - 1 - i);
        // This is a raised-cosine ramp by distance from the nearer end; the half-sample offset
        // keeps the end samples off zero, so with a fade of 32, edge 0 gets a gain near 0.0006.
        const double gain = edge < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * (edge + 0.5) / fade) : 1.0;
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * gain * std::sin(step * static_cast<double>(i))));
    }
    return samples;
}

std::vector<std::int16_t> TestToneSamples(std::uint32_t milliseconds) {
    return SoundBeeper::ToneSamples(kTestToneFrequency, milliseconds, kAmplitude);
}

void SoundBeeper::Beep(std::uint32_t frequency, std::uint32_t duration) {
    // A frequency of half the rate or above would alias, so it is not sounded.
    if (frequency < kLowestFrequency || frequency >= kSoundRate / 2 || duration == 0) {
        return;
    }
    try {
        output_.Play(ToneSamples(frequency, duration));
    } catch (const SoundError&) {
        // A system beep's result is ignored: no device, no tone, and the trainer goes on.
    }
}

void SteadyClock::SleepFor(std::chrono::nanoseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace velmar
