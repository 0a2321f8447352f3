// The PTT trainer: the open/close pattern as diagram data and its real-time run with indicator and edge tones.
#pragma once

#include "speaker.hpp"
#include "synthesizer.hpp"
#include "transmitter_key.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmar {

struct ChartPoint {
    double x;
    double y;
    bool operator==(const ChartPoint&) const = default;
};

// The values of firstPressEdit (first press), pressPauseEdit (pause) and secondPressEdit (second press), in seconds, as
// their texts read at that moment.
struct PttDurations {
    std::int32_t first = 2;
    std::int32_t pause = 3;
    std::int32_t second = 4;
};

inline constexpr std::string_view kCaptionStart = "старт";
inline constexpr std::string_view kCaptionStop = "стоп";
inline constexpr int kTickInterval = 10;    // ms, set at every start
inline constexpr double kLeadIn = 2.0;      // s from the press of "старт" to t = 0
inline constexpr double kCursorRest = -2.0; // X of the cursor while idle
inline constexpr double kCursorLow = -0.3;  // the cursor's two points
inline constexpr double kCursorHigh = 1.3;
inline constexpr double kDiagramStart = -2.5;          // the bottom axis' fixed minimum and the first point's X
inline constexpr double kPressTone = 800.0;            // Hz
inline constexpr double kReleaseTone = 600.0;          // Hz
inline constexpr double kEdgeToneLength = 20.0;        // ms
inline constexpr std::uint16_t kRunEndWait = 1000;     // ms
inline constexpr std::uint32_t kShapeWhite = 0xFFFFFF; // RGB of pttIndicator
inline constexpr std::uint32_t kShapeRed = 0xFF0000;

// The trainer's handlers and state, without widgets: after every handler the window shows ButtonCaption,
// runs its tick timer while Ticking, sets Diagram (only when DiagramRevision moved on), Cursor and the indicator.
class PttTrainer {
public:
    // readDurations reads the three spin edits, once each, in their order; the filter coefficient lives in the
    // synthesizer.
    PttTrainer(Speaker& speaker, Clock& clock, Synthesizer& synthesizer, std::function<PttDurations()> readDurations);

    // Stops the ticks, reads the durations, redraws the diagram and puts the cursor at rest; caption and
    // indicator stay.
    void DurationsChanged();
    // "старт" starts a run (caption "стоп", ticks every 10 ms); anything else stops it and redraws. Both reset
    // the filter coefficient to 0.2.
    void StartStop();
    // One tick: cursor at t, the indicator from strict comparisons, edge tones, and the end of the run past
    // RunEnd after the 1 s wait. A tick while not Ticking does nothing.
    //
    // The wait holds nobody up: the first tick past RunEnd begins it, the ticks go on and change nothing, and the
    // first tick more than 1 s after its beginning stops the run. A press of the button or a change of a duration
    // meanwhile waits for that stop, as it would behind a busy thread: the change is applied after it, and the
    // presses are left for the window to replay (TakePressesAfterEnd), so a press in that second starts a new run.
    void Tick();
    // Whether the run is in its wait after RunEnd, and when that wait is over (a tick after it ends the run).
    bool Ending() const { return endingFrom_.has_value(); }
    std::chrono::steady_clock::time_point EndingUntil() const {
        return endingFrom_.value_or(std::chrono::steady_clock::time_point{}) + std::chrono::milliseconds(kRunEndWait);
    }
    // The presses of the button made during the wait, once the run has stopped; counted once.
    int TakePressesAfterEnd() { return std::exchange(pressesAfterEnd_, 0); }
    // The redraw shortly after start-up; it happens once.
    void RedrawAfterStart();
    void SetSoundEnabled(bool ticked);
    // Stops a run now, as the button's stop does, also during the wait after RunEnd (what was done in it is
    // dropped): the window is closing. Idle, it does nothing.
    void Stop();

    // Keys the transmitter itself through key (nullptr: not at all): pressed and released on the ticks that turn
    // the indicator on and off, so at the diagram's edges on the trainer's clock. A stop, a change of a duration
    // or a new key releases it. When the key fails, the run stops (caption "старт"), a release is tried and the
    // key's error is thrown on.
    void SetTransmitterKey(TransmitterKey* key);
    // A key that reports its failures later (it keys on a thread of its own) failed: the run stops as when SetKeyed
    // throws, and a release is asked for.
    void KeyFailed();
    bool TransmitterKeyed() const { return keyed_; }

    const std::string& ButtonCaption() const { return caption_; }
    bool Ticking() const { return ticking_; }
    int TickInterval() const { return tickInterval_; }
    bool RedrawPending() const { return redrawPending_; }

    // The on/off diagram: the ten points as the series holds them, ascending X, equal X in the order added.
    const std::array<ChartPoint, 10>& Diagram() const { return diagram_; }
    // The cursor: a vertical line of two points.
    const std::array<ChartPoint, 2>& Cursor() const { return cursor_; }
    // Moves on at every redraw of the diagram, so the window repaints Diagram only then.
    std::uint64_t DiagramRevision() const { return revision_; }
    // The bottom axis runs from -2.5 to the largest X of both series.
    double BottomAxisMaximum() const;

    std::uint32_t IndicatorColor() const { return shapeColor_; }
    bool IndicatorCaptionVisible() const { return labelVisible_; }

    std::int32_t FirstPressEnd() const { return firstPressEnd_; }
    std::int32_t PauseEnd() const { return pauseEnd_; }
    std::int32_t SecondPressEnd() const { return secondPressEnd_; }
    std::int32_t RunEnd() const { return runEnd_; }
    std::chrono::steady_clock::time_point RunStart() const { return runStart_; }
    bool PttOn() const { return pttOn_; }
    bool PttWasOn() const { return pttWasOn_; }

private:
    void SetCursor(double x);
    void Key(bool keyed);
    // The end of the wait after RunEnd: the stop, then what was done meanwhile.
    void FinishRun();
    void StopForFailedKey(bool release);

    TransmitterKey* key_ = nullptr;
    bool keyed_ = false;

    Speaker& speaker_;
    Clock& clock_;
    Synthesizer& synthesizer_;
    std::function<PttDurations()> readDurations_;

    std::string caption_{kCaptionStart};
    bool ticking_ = false;
    int tickInterval_ = 1; // the window's setting until the first start
    bool redrawPending_ = true;
    std::array<ChartPoint, 10> diagram_{};
    std::array<ChartPoint, 2> cursor_{{{kCursorRest, kCursorLow}, {kCursorRest, kCursorHigh}}};
    std::uint64_t revision_ = 0;
    std::uint32_t shapeColor_ = kShapeWhite;
    bool labelVisible_ = true;

    std::int32_t firstPressEnd_ = 0;
    std::int32_t pauseEnd_ = 0;
    std::int32_t secondPressEnd_ = 0;
    std::int32_t runEnd_ = 0;
    std::chrono::steady_clock::time_point runStart_{};
    std::optional<std::chrono::steady_clock::time_point> endingFrom_;
    int pressesDuringEnd_ = 0;
    int pressesAfterEnd_ = 0;
    bool changeDuringEnd_ = false;
    bool pttOn_ = false;
    bool pttWasOn_ = false;
};

} // namespace velmar
