// The trainer page: the trainer's steps shown on the form, its timers and its keying.
#include "trainer_page.hpp"

#include "chart_helper.hpp"
#include "keyed_transmission.hpp"
#include "keying_settings.hpp"
#include "ptt_opening.hpp"
#include "ptt_trainer.hpp"
#include "queued_key.hpp"
#include "sender.hpp"
#include "spin_edit.hpp"
#include "ui_main_window.h"

#include <QPalette>
#include <QSettings>
#include <QTimer>
#include <chrono>
#include <iostream>

TrainerPage::TrainerPage(QObject& parent, Ui::MainWindow& form, velmar::ProgramState& state, StatusLine& status,
                         ErrorReport report, std::function<bool()> soundPlaying)
    : QObject(&parent), ui(form), state_(state), status_(status), report_(std::move(report)),
      soundPlaying_(std::move(soundPlaying)) {
    tickTimer_ = new QTimer(this);
    tickTimer_->setObjectName(QStringLiteral("trainerTimer"));
    tickTimer_->setTimerType(Qt::PreciseTimer); // the trainer's cursor and indicator follow the measured time
    tickTimer_->setInterval(1);
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setObjectName(QStringLiteral("redrawTimer"));
    redrawTimer_->setInterval(1);
    redrawTimer_->setSingleShot(true); // it fires once after start-up, then stays off
    endTimer_ = new QTimer(this);
    endTimer_->setTimerType(Qt::PreciseTimer);
    endTimer_->setSingleShot(true);

    using Marker = ChartSeriesStyle::Marker;
    // The on/off diagram and the cursor; the bottom axis starts at -2.5 and ends at the largest X shown.
    chart_ = new Chart(
        ui.pttChart, {{Qt::blue, 2, Qt::SolidLine, Marker::Circle, 3}, {Qt::red, 1, Qt::DotLine, Marker::Rectangle, 3}},
        {velmar::kDiagramStart, std::nullopt}, {-0.5, 1.5});
    trainer_ = std::make_unique<velmar::PttTrainer>(state_.speaker, *state_.clock, state_.synthesizer, [this] {
        return velmar::PttDurations{ui.firstPressEdit->Value(), ui.pressPauseEdit->Value(),
                                    ui.secondPressEdit->Value()};
    });

    connect(ui.firstPressEdit, &SpinEdit::Change, this, &TrainerPage::DurationsChanged);
    connect(ui.pressPauseEdit, &SpinEdit::Change, this, &TrainerPage::DurationsChanged);
    connect(ui.secondPressEdit, &SpinEdit::Change, this, &TrainerPage::DurationsChanged);
    connect(ui.trainerButton, &QPushButton::clicked, this, &TrainerPage::StartStop);
    connect(ui.trainerSoundCheck, &QCheckBox::toggled, this, &TrainerPage::SoundToggled);
    connect(tickTimer_, &QTimer::timeout, this, &TrainerPage::Tick);
    connect(redrawTimer_, &QTimer::timeout, this, &TrainerPage::RedrawAfterStart);
    connect(endTimer_, &QTimer::timeout, this, &TrainerPage::Tick);
}

TrainerPage::~TrainerPage() {
    StopKeying();
}

bool TrainerPage::Running() const {
    return trainer_->Ticking();
}

void TrainerPage::RedrawSoon() {
    redrawTimer_->start();
}

void TrainerPage::Close() {
    LetPttGo();
    if (trainer_->ButtonCaption() != velmar::kCaptionStart) {
        trainer_->Stop();
        Apply();
    }
    StopKeying();
    StopBeeps();
}

bool TrainerPage::KeyingDone(std::chrono::milliseconds timeout) {
    return !key_ || key_->WaitIdle(timeout);
}

void TrainerPage::DurationsChanged() {
    RunStep(&velmar::PttTrainer::DurationsChanged);
}

void TrainerPage::StartStop() {
    if (opening_ || deferredPtt_) {
        return; // the run starts when the interface has opened
    }
    const bool starting = trainer_->ButtonCaption() == velmar::kCaptionStart;
    if (starting && soundPlaying_()) {
        return; // the signal has the sound device (and maybe the transmitter)
    }
    if (starting && OpenPtt()) {
        return;
    }
    if (starting) {
        StartRun();
        return;
    }
    RunStep(&velmar::PttTrainer::StartStop);
}

void TrainerPage::StartRun(std::unique_ptr<velmar::Ptt> ptt) {
    if (ptt) {
        ptt_ = std::move(ptt);
        key_ = std::make_unique<velmar::QueuedKey>(*ptt_);
        trainer_->SetTransmitterKey(key_.get());
        // The run's length on the trainer's clock, its wait at the end and the margin: a window that hangs
        // meanwhile cannot hold the transmitter.
        const auto run =
            std::chrono::duration<double>(velmar::kLeadIn + trainer_->RunEnd() + velmar::kRunEndWait / 1000.0);
        const KeyingSettings keying = KeyingSettings::Load(*UserSettings());
        watchdog_ = std::make_unique<velmar::Watchdog>(
            *ptt_, std::chrono::duration_cast<std::chrono::nanoseconds>(run) + keying.times.watchdogMargin,
            [this](const std::string& message) {
                QMetaObject::invokeMethod(
                    this, [this, text = QString::fromStdString(message)] { status_.Show(text, true); },
                    Qt::QueuedConnection);
            });
    }
    beepFailureShown_ = false;
    if (state_.speaker.SoundEnabled()) {
        // Opened during the lead-in rather than by the first beep: a sound server may take a second or two to
        // start a new stream after idling, which would delay the first press's tone.
        if (state_.streamBeeper) {
            StartBeeps();
        } else {
            try {
                state_.sound.Open();
            } catch (const velmar::SoundError&) {
                // No device: the beeps go without.
            }
        }
    }
    RunStep(&velmar::PttTrainer::StartStop);
    // Its beeps open the device; it is let go a while after the trainer stops.
    emit RunStarted();
}

void TrainerPage::Tick() {
    // While a sound plays, a blocked handler would not see the ticks either; the next tick measures the time anew.
    if (soundPlaying_()) {
        return;
    }
    RunStep(&velmar::PttTrainer::Tick);
    if (key_) {
        if (const std::optional<velmar::PttError> failure = key_->TakeFailure()) {
            trainer_->KeyFailed();
            Apply();
            report_(QString::fromStdString(failure->what()));
        }
    }
    ShowBeepFailure();
    // Presses of the button during the wait at the end of a run come after its stop: a new run.
    for (int presses = trainer_->TakePressesAfterEnd(); presses > 0; --presses) {
        StartStop();
    }
}

void TrainerPage::RedrawAfterStart() {
    RunStep(&velmar::PttTrainer::RedrawAfterStart);
}

void TrainerPage::RunStep(void (velmar::PttTrainer::*step)()) {
    try {
        ((*trainer_).*step)();
    } catch (const velmar::PttError& error) {
        Apply();
        report_(QString::fromStdString(error.what()));
        return;
    }
    Apply();
}

bool TrainerPage::OpenPtt() {
    StopKeying();
    const KeyingSettings keying = KeyingSettings::Load(*UserSettings());
    if (!keying.trainerKeys || keying.ptt.method == velmar::PttMethod::None) {
        return false;
    }
    // A port or a rigctld that does not answer can take seconds: the window goes on meanwhile, the run's clock
    // starts only when the interface is there, so the lead-in and the pattern keep their times.
    ui.trainerButton->setEnabled(false);
    statusBeforeOpening_ = status_.Shown();
    status_.Show(QStringLiteral(" подключение к передатчику: ") +
                     QString::fromStdString(velmar::DescribePtt(keying.ptt)) + QStringLiteral("…"),
                 false);
    opening_ = std::make_unique<PttOpening>(keying.ptt, PttOpening::Then::Keep, *this,
                                            [this](PttOpened opened) { PttOpenedForRun(std::move(opened)); });
    return true;
}

void TrainerPage::PttOpenedForRun(PttOpened opened) {
    opening_.reset();
    ui.trainerButton->setEnabled(true);
    status_.Show(statusBeforeOpening_);
    if (!opened.error.isEmpty()) {
        report_(opened.error + QStringLiteral("; тренажёр не запущен"));
        return;
    }
    if (soundPlaying_()) {
        // Opened while a sound plays (the outcome came through its event loop): the sound has the device, so the
        // run starts when it has ended (SoundEnded).
        deferredPtt_ = std::move(opened.ptt);
        ui.trainerButton->setEnabled(false);
        return;
    }
    StartRun(std::move(opened.ptt));
}

void TrainerPage::SoundStarting() {
    if (state_.streamBeeper && state_.streamBeeper->StreamOpen()) {
        state_.streamBeeper->Stop();
        // Closing a stream takes a few milliseconds; the sound must find the device free.
        state_.streamBeeper->WaitClosed(std::chrono::seconds(1));
    }
}

void TrainerPage::SoundEnded() {
    if (trainer_->Ticking() && state_.speaker.SoundEnabled()) {
        StartBeeps();
    }
    if (!deferredPtt_) {
        return; // none waits, or it was let go meanwhile (the window closed)
    }
    QTimer::singleShot(0, this, [this] {
        if (!deferredPtt_) {
            return;
        }
        ui.trainerButton->setEnabled(true);
        StartRun(std::move(deferredPtt_));
    });
}

void TrainerPage::LetPttGo() {
    if (opening_) {
        opening_.reset();
        status_.Show(statusBeforeOpening_);
    }
    deferredPtt_.reset();
    ui.trainerButton->setEnabled(true);
}

void TrainerPage::StopKeying() {
    if (!ptt_) {
        return;
    }
    try {
        trainer_->SetTransmitterKey(nullptr);
    } catch (const velmar::PttError&) {
        // The interface is closed below, which releases once more.
    }
    // The release asked for last is carried out before the queue goes; the interface's own time limits bound it,
    // and the watchdog stays armed meanwhile.
    key_.reset();
    watchdog_.reset();
    ptt_.reset();
}

void TrainerPage::StartBeeps() {
    if (!state_.streamBeeper) {
        return;
    }
    state_.output->Release();
    state_.streamBeeper->Start(state_.sound.DeviceName(), state_.sound.levelDb());
}

void TrainerPage::StopBeeps() {
    if (state_.streamBeeper) {
        state_.streamBeeper->Stop();
    }
}

void TrainerPage::ShowBeepFailure() {
    if (!state_.streamBeeper) {
        return;
    }
    const std::optional<velmar::SoundError> failure = state_.streamBeeper->TakeFailure();
    if (!failure || beepFailureShown_) {
        return;
    }
    beepFailureShown_ = true;
    QString text = Sender::SoundFailureText(*failure);
    text[0] = text[0].toLower();
    const QString message = QStringLiteral("Тренажёр: ") + text;
    status_.Show(message, true);
    std::cerr << message.toStdString() << std::endl;
}

void TrainerPage::SoundToggled() {
    trainer_->SetSoundEnabled(ui.trainerSoundCheck->isChecked());
    if (trainer_->Ticking()) {
        if (state_.speaker.SoundEnabled()) {
            StartBeeps();
        } else {
            StopBeeps();
        }
    }
    Apply();
}

void TrainerPage::Apply() {
    const std::string& caption = trainer_->ButtonCaption();
    ui.trainerButton->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    if (trainer_->Ticking()) {
        if (tickTimer_->interval() != trainer_->TickInterval()) {
            tickTimer_->setInterval(trainer_->TickInterval());
        }
        if (!tickTimer_->isActive()) {
            tickTimer_->start();
        }
    } else {
        tickTimer_->stop();
    }
    if (!trainer_->RedrawPending()) {
        redrawTimer_->stop();
    }
    if (trainer_->Ending() && !endTimer_->isActive()) {
        // One tick just past the end of the wait, rather than up to a tick interval later.
        const auto left = trainer_->EndingUntil() - state_.clock->Now();
        endTimer_->start(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()) + 1);
    }

    if (trainer_->DiagramRevision() != shownDiagram_) {
        ChartSeries& diagram = chart_->Series(0);
        diagram.Clear();
        for (const velmar::ChartPoint& point : trainer_->Diagram()) {
            diagram.AddXY(point.x, point.y);
        }
        shownDiagram_ = trainer_->DiagramRevision();
    }
    ChartSeries& cursor = chart_->Series(1);
    cursor.Clear();
    for (const velmar::ChartPoint& point : trainer_->Cursor()) {
        cursor.AddXY(point.x, point.y);
    }
    chart_->Repaint();

    const QColor fill = QColor::fromRgb(static_cast<QRgb>(trainer_->IndicatorColor()));
    QPalette palette = ui.pttIndicator->palette();
    if (palette.color(QPalette::Window) != fill) {
        palette.setColor(QPalette::Window, fill);
        ui.pttIndicator->setPalette(palette);
    }
    ui.pttIndicatorCaption->setVisible(trainer_->IndicatorCaptionVisible());
    if (!trainer_->Ticking()) {
        StopKeying();
        StopBeeps();
    }
}
