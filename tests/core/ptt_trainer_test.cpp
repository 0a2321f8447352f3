// The PTT trainer driven by a stepped clock: diagram, edges, strict comparisons, end of run, stop and changes.
#include "ptt_trainer.hpp"
#include "stepped_clock.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace velmar {
namespace {

using namespace std::chrono_literals;

struct Beep {
    std::chrono::milliseconds at; // since the press of "старт"
    std::uint32_t frequency;
    bool operator==(const Beep&) const = default;
};

struct Trainer {
    struct Beeper : velmar::Beeper {
        explicit Beeper(Trainer& owner) : owner(owner) {}
        void Beep(std::uint32_t frequency, std::uint32_t duration) override {
            EXPECT_EQ(duration, 20u);
            owner.beeps.push_back({owner.SinceStart(), frequency});
        }
        Trainer& owner;
    };

    std::chrono::milliseconds SinceStart() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now - trainer.RunStart());
    }
    // Ticks every 10 ms from the last start until the given time since it, or until the run ends.
    void TickUntil(std::chrono::milliseconds end) {
        for (auto at = SinceStart() + 10ms; at <= end && trainer.Ticking(); at += 10ms) {
            clock.now = trainer.RunStart() + at;
            trainer.Tick();
        }
    }
    void TickAt(std::chrono::milliseconds sinceStart) {
        clock.now = trainer.RunStart() + sinceStart;
        trainer.Tick();
    }

    PttDurations durations;
    std::vector<Beep> beeps;
    Beeper beeper{*this};
    RecordingPorts ports;
    test::SteppedClock clock;
    Speaker speaker{beeper, ports, clock};
    Synthesizer synthesizer;
    PttTrainer trainer{speaker, clock, synthesizer, [this] { return durations; }};
};

TEST(PttTrainer, DrawsTheWorkedExample) {
    Trainer t;
    EXPECT_TRUE(t.trainer.RedrawPending());
    t.trainer.RedrawAfterStart();
    EXPECT_FALSE(t.trainer.RedrawPending());
    const std::array<ChartPoint, 10> expected{
        {{-2.5, 0}, {0, 0}, {0, 1}, {2, 1}, {2, 0}, {5, 0}, {5, 1}, {9, 1}, {9, 0}, {11, 0}}};
    EXPECT_EQ(t.trainer.Diagram(), expected);
    EXPECT_EQ(t.trainer.Cursor(), (std::array<ChartPoint, 2>{{{-2, -0.3}, {-2, 1.3}}}));
    EXPECT_EQ(t.trainer.RunEnd(), 10);
    EXPECT_EQ(t.trainer.BottomAxisMaximum(), 11);
    EXPECT_EQ(t.trainer.ButtonCaption(), "старт");
    EXPECT_EQ(t.trainer.IndicatorColor(), kShapeWhite);
    EXPECT_TRUE(t.trainer.IndicatorCaptionVisible());
}

// Edges of the worked example (2, 3, 4), counted from the press of "старт", ticking every 10 ms.
TEST(PttTrainer, RunsTheWorkedExampleEdgeByEdge) {
    Trainer t;
    t.trainer.DurationsChanged();
    t.synthesizer.SetFilterCoefficient(0.5);
    t.trainer.StartStop();
    EXPECT_EQ(t.trainer.ButtonCaption(), "стоп");
    EXPECT_TRUE(t.trainer.Ticking());
    EXPECT_EQ(t.trainer.TickInterval(), 10);
    EXPECT_EQ(t.synthesizer.FilterCoefficient(), 0.2);

    t.TickUntil(2000ms); // t = 0 exactly: still off
    EXPECT_FALSE(t.trainer.PttOn());
    EXPECT_EQ(t.trainer.Cursor()[0].x, 0.0);
    t.TickUntil(3000ms);
    EXPECT_TRUE(t.trainer.PttOn());
    EXPECT_EQ(t.trainer.IndicatorColor(), kShapeRed);
    EXPECT_TRUE(t.trainer.IndicatorCaptionVisible());
    t.TickUntil(12000ms); // t = RunEnd exactly: the run goes on
    EXPECT_TRUE(t.trainer.Ticking());
    EXPECT_EQ(t.trainer.IndicatorColor(), kShapeWhite);
    EXPECT_FALSE(t.trainer.IndicatorCaptionVisible());

    const std::vector<Beep> expected{{2010ms, 800}, {4000ms, 600}, {7010ms, 800}, {11000ms, 600}};
    EXPECT_EQ(t.beeps, expected);

    // The first tick past RunEnd begins the 1 s wait; nothing moves in it, and nobody is kept waiting.
    t.TickAt(12010ms);
    EXPECT_TRUE(t.trainer.Ending());
    for (auto at : {12500ms, 13010ms}) { // 13010 ms: exactly 1 s, not yet past it
        t.TickAt(at);
        EXPECT_EQ(t.trainer.ButtonCaption(), "стоп") << at.count();
        EXPECT_TRUE(t.trainer.Ticking()) << at.count();
        EXPECT_DOUBLE_EQ(t.trainer.Cursor()[0].x, 10.01) << at.count();
    }
    t.TickAt(13011ms);
    EXPECT_FALSE(t.trainer.Ending());
    EXPECT_EQ(t.trainer.ButtonCaption(), "старт");
    EXPECT_FALSE(t.trainer.Ticking());
    EXPECT_EQ(t.trainer.Cursor()[0].x, -2.0);
    EXPECT_EQ(t.beeps, expected);
    EXPECT_EQ(t.clock.slept, 0ns); // neither the tones nor the wait hold the caller
}

// What the window does during the wait after RunEnd takes effect when it ends, in the order a busy thread would
// have handled it: the stop first, then a change of a duration (redrawn again), then the presses (replayed).
TEST(PttTrainer, PressesAndChangesDuringTheEndWaitFollowTheStop) {
    Trainer t;
    t.trainer.DurationsChanged();
    t.trainer.StartStop();
    t.TickUntil(12000ms);
    t.TickAt(12010ms);
    ASSERT_TRUE(t.trainer.Ending());
    t.trainer.StartStop();
    t.durations.second = 6;
    t.trainer.DurationsChanged();
    EXPECT_EQ(t.trainer.ButtonCaption(), "стоп");
    EXPECT_TRUE(t.trainer.Ticking());
    EXPECT_EQ(t.trainer.RunEnd(), 10);
    EXPECT_EQ(t.trainer.TakePressesAfterEnd(), 0);

    t.TickAt(13020ms);
    EXPECT_EQ(t.trainer.ButtonCaption(), "старт");
    EXPECT_EQ(t.trainer.RunEnd(), 12);
    EXPECT_EQ(t.trainer.TakePressesAfterEnd(), 1);
    EXPECT_EQ(t.trainer.TakePressesAfterEnd(), 0);
    t.trainer.StartStop(); // the replayed press: a new run
    EXPECT_EQ(t.trainer.ButtonCaption(), "стоп");
    EXPECT_EQ(t.trainer.RunStart(), t.clock.now);
}

// The window closing stops a run at once, also during the wait after its end, and drops what was done in it.
TEST(PttTrainer, StopEndsARunAtOnceEvenInItsEndWait) {
    for (auto at : {3000ms, 12010ms}) {
        Trainer t;
        t.trainer.DurationsChanged();
        t.trainer.StartStop();
        t.TickUntil(at);
        t.trainer.StartStop(); // mid-run a stop; in the wait a press left for after it
        t.trainer.Stop();
        t.trainer.Stop(); // idle: nothing more
        EXPECT_EQ(t.trainer.ButtonCaption(), "старт") << at.count();
        EXPECT_FALSE(t.trainer.Ticking()) << at.count();
        EXPECT_FALSE(t.trainer.Ending()) << at.count();
        EXPECT_EQ(t.trainer.TakePressesAfterEnd(), 0) << at.count();
        EXPECT_EQ(t.trainer.Cursor()[0].x, -2.0) << at.count();
    }
}

TEST(PttTrainer, IndicatorIsOffExactlyAtEveryEdge) {
    for (auto edge : {2000ms, 4000ms, 7000ms, 11000ms}) {
        Trainer t;
        t.trainer.DurationsChanged();
        t.trainer.StartStop();
        t.TickAt(edge);
        EXPECT_FALSE(t.trainer.PttOn()) << edge.count();
        t.TickAt(edge - 1ms);
        EXPECT_EQ(t.trainer.PttOn(), edge == 4000ms || edge == 11000ms) << edge.count();
    }
}

TEST(PttTrainer, StopWhileOnLeavesTheIndicatorRedUntilTheNextRunsFirstTick) {
    Trainer t;
    t.trainer.DurationsChanged();
    t.trainer.StartStop();
    t.TickUntil(3000ms);
    t.synthesizer.SetFilterCoefficient(0.7);
    t.trainer.StartStop();
    EXPECT_EQ(t.trainer.ButtonCaption(), "старт");
    EXPECT_FALSE(t.trainer.Ticking());
    EXPECT_EQ(t.synthesizer.FilterCoefficient(), 0.2);
    EXPECT_EQ(t.trainer.IndicatorColor(), kShapeRed);
    EXPECT_TRUE(t.trainer.IndicatorCaptionVisible());
    EXPECT_TRUE(t.trainer.PttWasOn());
    EXPECT_EQ(t.trainer.Cursor()[0].x, -2.0);

    t.beeps.clear();
    t.clock.now += 5s;
    t.trainer.StartStop();
    t.TickAt(10ms); // t near -2: off, and the release tone at once
    EXPECT_EQ(t.trainer.IndicatorColor(), kShapeWhite);
    EXPECT_EQ(t.beeps, (std::vector<Beep>{{10ms, 600}}));
}

TEST(PttTrainer, DurationChangeMidRunStopsTheTicksButKeepsStop) {
    Trainer t;
    t.trainer.DurationsChanged();
    t.trainer.StartStop();
    t.TickUntil(3000ms);
    const auto revision = t.trainer.DiagramRevision();
    t.durations.first = 6;
    t.trainer.DurationsChanged();
    EXPECT_GT(t.trainer.DiagramRevision(), revision);
    EXPECT_FALSE(t.trainer.Ticking());
    EXPECT_EQ(t.trainer.ButtonCaption(), "стоп");
    EXPECT_EQ(t.trainer.IndicatorColor(), kShapeRed);
    EXPECT_EQ(t.trainer.Cursor()[0].x, -2.0);
    EXPECT_EQ(t.trainer.RunEnd(), 14);
    t.TickAt(3500ms); // a late tick of the stopped timer changes nothing
    EXPECT_EQ(t.trainer.Cursor()[0].x, -2.0);

    t.trainer.StartStop();
    EXPECT_EQ(t.trainer.ButtonCaption(), "старт");
    EXPECT_FALSE(t.trainer.Ticking());
    t.trainer.StartStop();
    EXPECT_EQ(t.trainer.ButtonCaption(), "стоп");
    EXPECT_TRUE(t.trainer.Ticking());
}

TEST(PttTrainer, SoundOffIsSilentButOtherwiseTheSame) {
    Trainer t;
    t.trainer.SetSoundEnabled(false);
    t.trainer.DurationsChanged();
    t.trainer.StartStop();
    t.TickUntil(3000ms);
    EXPECT_EQ(t.trainer.IndicatorColor(), kShapeRed);
    t.TickUntil(14000ms);
    EXPECT_TRUE(t.beeps.empty());
    EXPECT_EQ(t.trainer.ButtonCaption(), "старт");
    EXPECT_EQ(t.clock.now - t.trainer.RunStart(), 13020ms); // the first tick more than 1 s past 12010 ms
}

TEST(PttTrainer, PatternTypedOutOfOrderIsHeldInAscendingX) {
    Trainer t;
    t.durations = {-3, 3, 4}; // while "-3" is being typed
    t.trainer.DurationsChanged();
    const std::array<ChartPoint, 10> expected{
        {{-3, 1}, {-3, 0}, {-2.5, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 1}, {4, 1}, {4, 0}, {6, 0}}};
    EXPECT_EQ(t.trainer.Diagram(), expected);
}

TEST(PttTrainer, HugeTypedValuesWrapInsteadOfOverflowing) {
    Trainer t;
    t.durations = {2147483647, 2147483647, 2147483647};
    t.trainer.DurationsChanged();
    EXPECT_EQ(t.trainer.PauseEnd(), -2);
    EXPECT_EQ(t.trainer.SecondPressEnd(), 2147483645);
    EXPECT_EQ(t.trainer.RunEnd(), 2147483646);
}

} // namespace
} // namespace velmar
