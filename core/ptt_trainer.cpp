// The PTT trainer's handlers: diagram, start and stop, the 10 ms tick, the start-up redraw and the sound switch.
#include "ptt_trainer.hpp"

#include <algorithm>
#include <utility>

namespace velmar {

namespace {

// Sums of typed values wrap like the signed 32-bit arithmetic they stand for, never undefined behaviour.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b));
}

} // namespace

PttTrainer::PttTrainer(Speaker& speaker, Clock& clock, Synthesizer& synthesizer,
                       std::function<PttDurations()> readDurations)
    : speaker_(speaker), clock_(clock), synthesizer_(synthesizer), readDurations_(std::move(readDurations)) {}

void PttTrainer::SpinEdit_10Change() {
    timer1Enabled_ = false;
    const PttDurations durations = readDurations_();
    PTT1_End_ = durations.first;
    Pause_End_ = Add32(PTT1_End_, durations.pause);
    PTT2_End_ = Add32(Pause_End_, durations.second);
    const double p1 = PTT1_End_;
    const double pause = Pause_End_;
    const double p2 = PTT2_End_;
    series2_ = {{{kDiagramStart, 0},
                 {0, 0},
                 {0, 1},
                 {p1, 1},
                 {p1, 0},
                 {pause, 0},
                 {pause, 1},
                 {p2, 1},
                 {p2, 0},
                 {static_cast<double>(Add32(PTT2_End_, 2)), 0}}};
    // The series keeps its points in ascending X; a pattern typed out of order is sorted like that.
    std::stable_sort(series2_.begin(), series2_.end(),
                     [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
    Run_End_ = Add32(PTT2_End_, 1);
    SetCursor(kCursorRest);
    ++revision_;
}

void PttTrainer::Button_SoundClick() {
    if (caption_ == kCaptionStart) {
        caption_ = kCaptionStop;
        timer1Enabled_ = true;
        timer1Interval_ = kTimer1Interval;
        StartTime_ = clock_.Now();
    } else {
        caption_ = kCaptionStart;
        SpinEdit_10Change();
        timer1Enabled_ = false;
    }
    synthesizer_.SetFilterAlpha(kStartFilterAlpha);
}

void PttTrainer::Timer1Timer() {
    if (!timer1Enabled_) {
        return;
    }
    const double t = std::chrono::duration<double>(clock_.Now() - StartTime_).count() - kLeadIn;
    SetCursor(t);
    PTT_On_ = (t > 0 && t < PTT1_End_) || (t > Pause_End_ && t < PTT2_End_);
    shapeColor_ = PTT_On_ ? kShapeRed : kShapeWhite;
    labelVisible_ = PTT_On_;
    if (PTT_On_ && !PTT_OnPrev_) {
        speaker_.Tone(kPressTone, kEdgeToneLength);
    }
    if (!PTT_On_ && PTT_OnPrev_) {
        speaker_.Tone(kReleaseTone, kEdgeToneLength);
    }
    PTT_OnPrev_ = PTT_On_;
    if (t > Run_End_) {
        speaker_.BusyDelay(kRunEndWait);
        Button_SoundClick();
    }
}

void PttTrainer::Timer2Timer() {
    SpinEdit_10Change();
    timer2Enabled_ = false;
}

void PttTrainer::CheckBox_ZwukClick(bool ticked) {
    speaker_.SetSoundOn(ticked);
}

double PttTrainer::BottomAxisMaximum() const {
    double maximum = kDiagramStart;
    for (const ChartPoint& point : series2_) {
        maximum = std::max(maximum, point.x);
    }
    for (const ChartPoint& point : series3_) {
        maximum = std::max(maximum, point.x);
    }
    return maximum;
}

void PttTrainer::SetCursor(double x) {
    series3_ = {{{x, kCursorLow}, {x, kCursorHigh}}};
}

} // namespace velmar
