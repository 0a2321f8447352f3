// The PTT trainer: the open/close pattern as diagram data and its real-time run with indicator and edge tones.
#pragma once

#include "speaker.hpp"
#include "synthesizer.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmar {

struct ChartPoint {
    double x;
    double y;
    bool operator==(const ChartPoint&) const = default;
};

// The values of SpinEdit_10 (first press), SpinEdit_11 (pause) and SpinEdit_12 (second press), in seconds, as
// their texts read at that moment.
struct PttDurations {
    std::int32_t first = 2;
    std::int32_t pause = 3;
    std::int32_t second = 4;
};

inline constexpr std::string_view kCaptionStart = "старт";
inline constexpr std::string_view kCaptionStop = "стоп";
inline constexpr int kTimer1Interval = 10;  // ms, set at every start
inline constexpr double kLeadIn = 2.0;      // s from the press of "старт" to t = 0
inline constexpr double kCursorRest = -2.0; // X of the cursor while idle
inline constexpr double kCursorLow = -0.3;  // the cursor's two points
inline constexpr double kCursorHigh = 1.3;
inline constexpr double kDiagramStart = -2.5;          // the bottom axis' fixed minimum and the first point's X
inline constexpr double kPressTone = 800.0;            // Hz
inline constexpr double kReleaseTone = 600.0;          // Hz
inline constexpr double kEdgeToneLength = 20.0;        // ms
inline constexpr std::uint16_t kRunEndWait = 1000;     // ms
inline constexpr std::uint32_t kShapeWhite = 0xFFFFFF; // RGB of Shape_PTT
inline constexpr std::uint32_t kShapeRed = 0xFF0000;

// The trainer's handlers and state, without widgets: after every handler the window shows Button_SoundCaption,
// runs Timer1 while Timer1Enabled, sets Series2 (only when DiagramRevision moved on), Series3 and the indicator.
class PttTrainer {
public:
    // readDurations reads the three spin edits, once each, in their order; FilterAlpha lives in synthesizer.
    PttTrainer(Speaker& speaker, Clock& clock, Synthesizer& synthesizer, std::function<PttDurations()> readDurations);

    // Stops the ticks, reads the durations, redraws the diagram and puts the cursor at rest; caption and
    // indicator stay.
    void SpinEdit_10Change();
    // "старт" starts a run (caption "стоп", Timer1 on at 10 ms); anything else stops it and redraws. Both reset
    // FilterAlpha to 0.2.
    void Button_SoundClick();
    // One tick: cursor at t, the indicator from strict comparisons, edge tones, and the end of the run past
    // Run_End after the 1 s wait. A tick while Timer1 is disabled does nothing.
    void Timer1Timer();
    // The redraw shortly after start-up; Timer2 fires once.
    void Timer2Timer();
    void CheckBox_ZwukClick(bool ticked);

    const std::string& Button_SoundCaption() const { return caption_; }
    bool Timer1Enabled() const { return timer1Enabled_; }
    int Timer1Interval() const { return timer1Interval_; }
    bool Timer2Enabled() const { return timer2Enabled_; }

    // Series2, the diagram: the ten points as the series holds them, ascending X, equal X in the order added.
    const std::array<ChartPoint, 10>& Series2() const { return series2_; }
    // Series3, the cursor: a vertical line of two points.
    const std::array<ChartPoint, 2>& Series3() const { return series3_; }
    // Moves on at every redraw of the diagram, so the window repaints Series2 only then.
    std::uint64_t DiagramRevision() const { return revision_; }
    // The bottom axis runs from -2.5 to the largest X of both series.
    double BottomAxisMaximum() const;

    std::uint32_t Shape_PTTColor() const { return shapeColor_; }
    bool Label_PTTVisible() const { return labelVisible_; }

    std::int32_t PTT1_End() const { return PTT1_End_; }
    std::int32_t Pause_End() const { return Pause_End_; }
    std::int32_t PTT2_End() const { return PTT2_End_; }
    std::int32_t Run_End() const { return Run_End_; }
    std::chrono::steady_clock::time_point StartTime() const { return StartTime_; }
    bool PTT_On() const { return PTT_On_; }
    bool PTT_OnPrev() const { return PTT_OnPrev_; }

private:
    void SetCursor(double x);

    Speaker& speaker_;
    Clock& clock_;
    Synthesizer& synthesizer_;
    std::function<PttDurations()> readDurations_;

    std::string caption_{kCaptionStart};
    bool timer1Enabled_ = false;
    int timer1Interval_ = 1; // the form's setting until the first start
    bool timer2Enabled_ = true;
    std::array<ChartPoint, 10> series2_{};
    std::array<ChartPoint, 2> series3_{{{kCursorRest, kCursorLow}, {kCursorRest, kCursorHigh}}};
    std::uint64_t revision_ = 0;
    std::uint32_t shapeColor_ = kShapeWhite;
    bool labelVisible_ = true;

    std::int32_t PTT1_End_ = 0;
    std::int32_t Pause_End_ = 0;
    std::int32_t PTT2_End_ = 0;
    std::int32_t Run_End_ = 0;
    std::chrono::steady_clock::time_point StartTime_{};
    bool PTT_On_ = false;
    bool PTT_OnPrev_ = false;
};

} // namespace velmar
