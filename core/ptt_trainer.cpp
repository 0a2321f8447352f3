// The PTT trainer's handlers: diagram, start and stop, the 10 ms tick, the start-up redraw and the sound switch.
#include "ptt_trainer.hpp"

#include <algorithm>
#include <utility>

namespace velmar {

namespace {

// Sums of typed values wrap like the signed 32-bit arithmetic they stand for, never undefined behaviour.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
    // Widening to 64 bits makes the sum exact, and the narrowing keeps its low 32 bits, so
    // 2147483647 + 1 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b));
}

} // namespace

PttTrainer::PttTrainer(Speaker& speaker, Clock& clock, Synthesizer& synthesizer,
                       std::function<PttDurations()> readDurations)
    : speaker_(speaker), clock_(clock), synthesizer_(synthesizer), readDurations_(std::move(readDurations)) {}

// The durations become cumulative ends: with 2, 3 and 4 the first press ends at 2, the pause at 5
// and the second press at 9, the run ends at 10, and the diagram's last point lies at 11.
void PttTrainer::DurationsChanged() {
    // During the wait after RunEnd a change is only recorded; FinishRun applies it once the run
    // has stopped.
    if (Ending()) {
        changeDuringEnd_ = true;
        return;
    }
    ticking_ = false;
    const PttDurations durations = readDurations_();
    firstPressEnd_ = durations.first;
    pauseEnd_ = Add32(firstPressEnd_, durations.pause);
    secondPressEnd_ = Add32(pauseEnd_, durations.second);
    const double p1 = firstPressEnd_;
    const double pause = pauseEnd_;
    const double p2 = secondPressEnd_;
    diagram_ = {{{kDiagramStart, 0},
                 {0, 0},
                 {0, 1},
                 {p1, 1},
                 {p1, 0},
                 {pause, 0},
                 {pause, 1},
                 {p2, 1},
                 {p2, 0},
                 {static_cast<double>(Add32(secondPressEnd_, 2)), 0}}};
    // The series keeps its points in ascending X; a pattern typed out of order is sorted like that.
    std::stable_sort(diagram_.begin(), diagram_.end(),
                     [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
    // Tick begins the wait on the first tick whose t exceeds this.
    runEnd_ = Add32(secondPressEnd_, 1);
    SetCursor(kCursorRest);
    ++revision_;
    Key(false);
}

void PttTrainer::StartStop() {
    // Presses during the wait are only counted; FinishRun hands them on for the window to replay.
    if (Ending()) {
        ++pressesDuringEnd_;
        return;
    }
    if (caption_ == kCaptionStart) {
        caption_ = kCaptionStop;
        ticking_ = true;
        tickInterval_ = kTickInterval;
        // t = 0 falls kLeadIn seconds after this reading.
        runStart_ = clock_.Now();
    } else {
        caption_ = kCaptionStart;
        DurationsChanged();
        ticking_ = false;
    }
    synthesizer_.SetFilterCoefficient(kStartFilterCoefficient);
}

void PttTrainer::Tick() {
    if (!ticking_) {
        return;
    }
    if (Ending()) {
        // The comparison is strict, so the run ends on the first tick more than kRunEndWait after
        // the wait began, up to one tick interval later than that.
        if (clock_.Now() - *endingFrom_ > std::chrono::milliseconds(kRunEndWait)) {
            FinishRun();
        }
        return;
    }
    // A tick 2.5 s after the start gives t = 0.5, inside the first press for any first duration
    // above 0.5.
    const double t = std::chrono::duration<double>(clock_.Now() - runStart_).count() - kLeadIn;
    SetCursor(t);
    // The comparisons are strict, so the indicator is off at exactly 0, FirstPressEnd, PauseEnd
    // and SecondPressEnd.
    pttOn_ = (t > 0 && t < firstPressEnd_) || (t > pauseEnd_ && t < secondPressEnd_);
    shapeColor_ = pttOn_ ? kShapeRed : kShapeWhite;
    labelVisible_ = pttOn_;
    Key(pttOn_); // before the edge tone, which takes its 20 ms
    // An edge tone sounds only when pttOn_ differs from the previous tick's value.
    if (pttOn_ && !pttWasOn_) {
        speaker_.Tone(kPressTone, kEdgeToneLength);
    }
    if (!pttOn_ && pttWasOn_) {
        speaker_.Tone(kReleaseTone, kEdgeToneLength);
    }
    pttWasOn_ = pttOn_;
    // Later ticks return early while Ending(), so the wait's beginning is set once.
    if (t > runEnd_) {
        endingFrom_ = clock_.Now();
    }
}

void PttTrainer::FinishRun() {
    // Cleared first, because with Ending() still true StartStop and DurationsChanged would only
    // record the call.
    endingFrom_.reset();
    StartStop();
    if (std::exchange(changeDuringEnd_, false)) {
        DurationsChanged();
    }
    // The count moves over once and the wait's counter starts again at zero.
    pressesAfterEnd_ = std::exchange(pressesDuringEnd_, 0);
}

void PttTrainer::RedrawAfterStart() {
    DurationsChanged();
    redrawPending_ = false;
}

void PttTrainer::SetSoundEnabled(bool ticked) {
    speaker_.SetSoundEnabled(ticked);
}

double PttTrainer::BottomAxisMaximum() const {
    double maximum = kDiagramStart;
    for (const ChartPoint& point : diagram_) {
        maximum = std::max(maximum, point.x);
    }
    for (const ChartPoint& point : cursor_) {
        maximum = std::max(maximum, point.x);
    }
    return maximum;
}

void PttTrainer::SetTransmitterKey(TransmitterKey* key) {
    if (key == key_) {
        return;
    }
    Key(false);
    key_ = key;
}

void PttTrainer::Key(bool keyed) {
    // Skipping an unchanged state keeps the per-tick call from reaching the key again.
    if (key_ == nullptr || keyed == keyed_) {
        return;
    }
    try {
        key_->SetKeyed(keyed);
        keyed_ = keyed;
    } catch (...) {
        // keyed differs from keyed_ here, so this is true for a failed press and a failed release
        // alike.
        StopForFailedKey(keyed || keyed_);
        throw;
    }
}

void PttTrainer::KeyFailed() {
    if (key_ != nullptr) {
        StopForFailedKey(true);
    }
}

void PttTrainer::StopForFailedKey(bool release) {
    // A run the transmitter cannot follow stops; the transmitter must not stay keyed by a failed release.
    ticking_ = false;
    endingFrom_.reset();
    caption_ = kCaptionStart;
    SetCursor(kCursorRest);
    if (release) {
        // A failing release is swallowed, so the error that propagates from Key is the key's first
        // one; keyed_ then stays true.
        try {
            key_->SetKeyed(false);
            keyed_ = false;
        } catch (...) {
        }
    }
}

void PttTrainer::Stop() {
    // Cleared before the stop, so the wait's presses and change are dropped rather than replayed.
    endingFrom_.reset();
    pressesDuringEnd_ = 0;
    changeDuringEnd_ = false;
    if (caption_ != kCaptionStart) {
        StartStop();
    }
}

void PttTrainer::SetCursor(double x) {
    cursor_ = {{{x, kCursorLow}, {x, kCursorHigh}}};
}

} // namespace velmar
