// Speaker tone and delay: rounding, the sound switch, the wait, and the legacy path's port traffic.
#include "speaker.hpp"
#include "stepped_clock.hpp"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using Access = RecordingPorts::Access;

// Keeps every Beep call as a (frequency, duration) pair in call order, so a test can compare the
// exact integers that reached the system beep.
struct RecordingBeeper : Beeper {
    void Beep(std::uint32_t frequency, std::uint32_t duration) override { beeps.emplace_back(frequency, duration); }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> beeps;
};

struct Fixture {
    RecordingBeeper beeper;
    // Reads here yield 0x30, as the expected accesses show: the legacy path reads 0x30 from port
    // 0x61 and writes back 0x33 (low two bits set) to start a tone, or 0x30 & 0xFC to stop it.
    RecordingPorts ports{0x30};
    test::SteppedClock clock;
    Speaker speaker;
    // SystemBeep is the default, so only the tests that pass LegacyPorts see port traffic.
    explicit Fixture(TonePlatform platform = TonePlatform::SystemBeep) : speaker(beeper, ports, clock, platform) {}
};

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    // Exact halves go to the even neighbour (20.5 to 20, 21.5 to 22, -21.5 to -22, 0.5 to 0),
    // while other fractions round to the nearer integer (20.6 to 21).
    const std::vector<std::pair<double, double>> cases = {{20.5, 20},   {21.5, 22},   {20.4, 20}, {20.6, 21},
                                                          {-20.5, -20}, {-21.5, -22}, {0.5, 0},   {799.5, 800}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(RoundHalfEven(value), expected) << value;
    }
}

TEST(Tone, RoundsAndHandsFrequencyAndDurationToTheSystemBeep) {
    Fixture f;
    // 20.5 ms rounds down to 20 and 21.5 to 22; the frequency 799.5 rounds up to 800 by the same
    // rule.
    f.speaker.Tone(800, 20.5);
    f.speaker.Tone(600, 21.5);
    f.speaker.Tone(799.5, 20);
    // A negative frequency clamps to 0 and a duration beyond 32 bits clamps to 4294967295.
    f.speaker.Tone(-5, 1e12); // saturated, never undefined
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {800, 20}, {600, 22}, {800, 20}, {0, 4294967295u}};
    EXPECT_EQ(f.beeper.beeps, expected);
    // The system-beep path never touches a port.
    EXPECT_TRUE(f.ports.accesses().empty());
}

TEST(Tone, SoundOffIsSilentAndInstantOnEitherPlatform) {
    for (TonePlatform platform : {TonePlatform::SystemBeep, TonePlatform::LegacyPorts}) {
        Fixture f(platform);
        f.speaker.SetSoundEnabled(false);
        f.speaker.Tone(800, 20);
        EXPECT_TRUE(f.beeper.beeps.empty());
        EXPECT_TRUE(f.ports.accesses().empty());
        // Zero clock readings show that a switched-off tone does not even wait out its duration.
        EXPECT_EQ(f.clock.readings, 0);
    }
}

TEST(SpeakerWait, EndsAtTheFirstReadingBeyondTheWait) {
    // The 65535 case is the largest value a 16-bit wait can take.
    for (std::uint16_t ms : {0, 20, 1000, 65535}) {
        Fixture f;
        const auto start = f.clock.now;
        f.speaker.Wait(ms);
        const auto waited = f.clock.now - start;
        // The elapsed time is strictly past the wait and at most 1 ns beyond it, so Wait stops at
        // the first clock reading past its deadline; even a 0 ms wait reads the clock at least
        // once.
        EXPECT_GT(waited, std::chrono::milliseconds(ms)) << ms;
        EXPECT_LE(waited, std::chrono::milliseconds(ms) + 1ns) << ms;
    }
}

// Divisor bytes of the interval timer for a tone, as the legacy path writes them.
TEST(StartSpeakerTone, ProgramsTheTimerDivisorAndGatesTheSpeaker) {
    struct Case {
        double frequency;
        std::uint8_t low, high;
    };
    // Divisor bytes go low byte first: 800 Hz gives 0x05D3 and 20000 Hz gives 0x003B. Both 19 and
    // 0 Hz are accepted and clamp to the largest divisor, 0xFFFF.
    const std::vector<Case> cases = {{800, 0xD3, 0x05},   {600, 0xC4, 0x07}, {20, 0x0B, 0xE9},
                                     {20000, 0x3B, 0x00}, {19, 0xFF, 0xFF},  {0, 0xFF, 0xFF}};
    for (const Case& c : cases) {
        Fixture f(TonePlatform::LegacyPorts);
        f.speaker.StartSpeakerTone(c.frequency);
        const std::vector<Access> expected = {
            {true, 0x42, c.low}, {true, 0x42, c.high}, {false, 0x61, 0x30}, {true, 0x61, 0x33}};
        EXPECT_EQ(f.ports.accesses(), expected) << c.frequency;
    }
}

TEST(StartSpeakerTone, OutsideTheRangeOrWithSoundOffTouchesNoPort) {
    // Negative and above-20000 frequencies are rejected before any port access, whereas 0 and 19
    // (the case above) are still programmed.
    for (double frequency : {-1.0, 20000.5, 1e9}) {
        Fixture f(TonePlatform::LegacyPorts);
        f.speaker.StartSpeakerTone(frequency);
        EXPECT_TRUE(f.ports.accesses().empty()) << frequency;
    }
    Fixture f(TonePlatform::LegacyPorts);
    f.speaker.SetSoundEnabled(false);
    f.speaker.StartSpeakerTone(800);
    EXPECT_TRUE(f.ports.accesses().empty());
}

TEST(StopSpeakerTone, ResetsTheTimerOnlyOnTheLegacyPlatform) {
    Fixture nt;
    nt.speaker.StopSpeakerTone();
    EXPECT_TRUE(nt.ports.accesses().empty());

    Fixture legacy(TonePlatform::LegacyPorts);
    // Stopping runs even with sound off, so a tone started earlier can always be silenced.
    legacy.speaker.SetSoundEnabled(false); // StopSpeakerTone does not look at the switch
    legacy.speaker.StopSpeakerTone();
    const std::vector<Access> expected = {{true, 0x43, 0xB6}, {false, 0x61, 0x30}, {true, 0x61, 0x30 & 0xFC}};
    EXPECT_EQ(legacy.ports.accesses(), expected);
}

TEST(Tone, LegacyPathSwitchesOnWaitsAndSwitchesOff) {
    Fixture f(TonePlatform::LegacyPorts);
    const auto start = f.clock.now;
    f.speaker.Tone(800, 20.5);
    EXPECT_TRUE(f.beeper.beeps.empty());
    // Seven accesses: four from starting the tone, then three from stopping it. Index 4 is
    // therefore the first write of the stop sequence.
    ASSERT_EQ(f.ports.accesses().size(), 7u);
    EXPECT_EQ(f.ports.accesses()[0], (Access{true, 0x42, 0xD3}));
    EXPECT_EQ(f.ports.accesses()[4], (Access{true, 0x43, 0xB6}));
    // The 20.5 ms duration is rounded to 20 ms before waiting.
    EXPECT_GT(f.clock.now - start, 20ms);
    EXPECT_LE(f.clock.now - start, 21ms);
}

TEST(Tone, LegacyPathCountsOnlyTheLow16BitsOfTheDuration) {
    Fixture f(TonePlatform::LegacyPorts);
    const auto start = f.clock.now;
    // 65556 ms is passed to a 16-bit wait, so only 20 ms elapse.
    f.speaker.Tone(800, 65536 + 20);
    EXPECT_GT(f.clock.now - start, 20ms);
    EXPECT_LE(f.clock.now - start, 21ms);
}

} // namespace
} // namespace velmar
