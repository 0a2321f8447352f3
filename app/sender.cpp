// The sender: frame assembly, the signal's files and charts, the keyed play with its progress and outcome, the
// sound settings.
#include "sender.hpp"

#include "application.hpp"
#include "chart_helper.hpp"
#include "file_error.hpp"
#include "file_messages.hpp"
#include "keyed_transmission.hpp"
#include "keying_settings.hpp"
#include "parameter_panel.hpp"
#include "settings_dialog.hpp"
#include "sound_devices.hpp"
#include "spin_edit.hpp"
#include "transmission_log.hpp"
#include "ui_main_window.h"
#include "wave_file.hpp"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeySequence>
#include <QSettings>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

namespace {

const QString kNoErrors = QStringLiteral(" *** нет ошибок ***");
const QString kAborted = QStringLiteral(" передача прервана");
constexpr int kProgressIntervalMs = 100;

// The system's reason in Russian for the errors a sound device gives most; any other in the system's own words.
QString SoundReason(const velmar::SoundError& error) {
    switch (error.code()) {
    case ENOENT:
        return QStringLiteral("такого устройства нет");
    case ENODEV:
    case ENXIO:
        return QStringLiteral("устройство отключено");
    case EBUSY:
        return QStringLiteral("устройство занято другой программой");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа к устройству");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case ENOSPC:
        return QStringLiteral("устройство не принимает данные");
    case EINVAL:
        // Opening sets no format yet: there EINVAL is ALSA's answer for a card or device that does not exist.
        return error.stage() == velmar::SoundError::Stage::Open
                   ? QStringLiteral("такого устройства нет")
                   : QStringLiteral("устройство не поддерживает 16 бит моно 16000 Гц");
    default:
        return QString::fromStdString(error.reason());
    }
}

// The operator's line for a sound that was not played (whole): what happened, the device, the reason.
QString SoundFailureMessage(const velmar::SoundError& error) {
    const QString device = QString::fromStdString(error.device());
    switch (error.stage()) {
    case velmar::SoundError::Stage::Open:
        return QStringLiteral("Звук не выдан: устройство «%1» не открывается: %2").arg(device, SoundReason(error));
    case velmar::SoundError::Stage::Configure:
        return QStringLiteral("Звук не выдан: устройство «%1» не принимает звук: %2").arg(device, SoundReason(error));
    case velmar::SoundError::Stage::Play:
        return QStringLiteral("Звук прерван: сбой устройства «%1»: %2").arg(device, SoundReason(error));
    case velmar::SoundError::Stage::Underrun:
        return QStringLiteral("Звук прерван: устройство «%1» потеряло отсчёты (опустошение буфера)").arg(device);
    case velmar::SoundError::Stage::Finish:
        return QStringLiteral("Звук выдан не до конца: устройство «%1»: %2").arg(device, SoundReason(error));
    case velmar::SoundError::Stage::Interrupted:
        return kAborted;
    case velmar::SoundError::Stage::Other:
        break;
    }
    return QStringLiteral("Звук не выдан: %1").arg(QString::fromStdString(error.what()));
}

// Seconds with one decimal and a decimal comma: "4,9".
QString Seconds(std::size_t samples) {
    return QString::number(static_cast<double>(samples) / velmar::kSoundRate, 'f', 1).replace(u'.', u',');
}

void SetLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) {
        text.append(QString::fromStdString(line));
    }
    memo->setPlainText(text.join(u'\n'));
}

} // namespace

// How a play ended.
struct Sender::Outcome {
    enum class Kind { Played, Failed, Aborted, NotReleased };
    Kind kind = Kind::Played;
    std::optional<velmar::SoundError> soundFailure; // Failed: what the output (or the interface) said
    std::string releaseFailure;                     // NotReleased: the interface and the reason
};

// One play in flight: its samples, the worker that plays them and what it came to.
struct Sender::ActivePlay {
    std::vector<std::int16_t> samples;
    velmar::TransmissionStop stop;
    std::thread worker;
    Outcome outcome; // the worker's, read after it has been joined
    bool logged = false;
    velmar::Transmission record; // the log's line, when logged
    std::function<void(const Outcome&)> done;
    StatusLine::Content statusBefore;
    bool stopRequested = false;
    bool warned = false; // a watchdog's message is in the status line: the progress leaves it there
};

Sender::Sender(QWidget& window, Ui::MainWindow& form, velmar::ProgramState& state, const ParameterPanel& panel,
               StatusLine& status, ErrorReport report, std::function<bool()> trainerRunning)
    : QObject(&window), window_(window), ui(form), state_(state), panel_(panel), status_(status),
      report_(std::move(report)), trainerRunning_(std::move(trainerRunning)) {
    progressTimer_ = new QTimer(this);
    progressTimer_->setObjectName(QStringLiteral("progressTimer"));
    progressTimer_->setInterval(kProgressIntervalMs);
    soundReleaseTimer_ = new QTimer(this);
    soundReleaseTimer_->setObjectName(QStringLiteral("soundReleaseTimer"));
    soundReleaseTimer_->setInterval(kSoundReleaseDelayMs);
    soundReleaseTimer_->setSingleShot(true);
    ApplySoundSettings();

    using Marker = ChartSeriesStyle::Marker;
    waveformChart_ = new Chart(ui.waveformChart, {{Qt::red, 1, Qt::SolidLine, Marker::None, 3}});
    filterChart_ = new Chart(ui.filterChart, {{Qt::red, 1, Qt::SolidLine, Marker::None, 3},
                                              {Qt::darkGreen, 1, Qt::SolidLine, Marker::None, 3}});

    connect(ui.formFrameButton, &QPushButton::clicked, this, &Sender::FormFrame);
    connect(ui.arrayDumpButton, &QPushButton::clicked, this, &Sender::ShowArrayDump);
    connect(ui.sendButton, &QPushButton::clicked, this, &Sender::Send);
    connect(ui.filterCoefficientEdit, &SpinEdit::Change, this, &Sender::FilterCoefficientChanged);
    connect(progressTimer_, &QTimer::timeout, this, &Sender::ShowProgress);
    connect(soundReleaseTimer_, &QTimer::timeout, this, &Sender::ReleaseIdleSound);
    connect(ui.settingsButton, &QPushButton::clicked, this, &Sender::OpenSettings);
    // Esc stops a transmission wherever the focus is in the window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window_);
    escape->setObjectName(QStringLiteral("stopShortcut"));
    connect(escape, &QShortcut::activated, this, &Sender::Stop);
}

Sender::~Sender() {
    StopAndWait();
}

void Sender::FormFrame() {
    ui.sendButton->setVisible(true);
    status_.Show(kNoErrors, false);
    const velmar::FrameListings listings = velmar::AssembleFrame(state_.transmitArray, panel_.Read());
    SetLines(ui.checkCodeListing, listings.checkCode);
    SetLines(ui.parameterListing, listings.parameters);
    SetLines(ui.frameListing, listings.frame);
}

void Sender::ShowArrayDump() {
    SetLines(ui.parameterListing, velmar::ArrayDump(state_.transmitArray));
}

void Sender::FilterCoefficientChanged() {
    state_.synthesizer.SetFilterCoefficient(ui.filterCoefficientEdit->Value() / 100.0);
}

void Sender::Send() {
    if (playing_) {
        // A press while the transmission runs stops it; presses while it winds down start nothing.
        Stop();
        return;
    }
    filterChart_->Series(0).Clear();
    filterChart_->Series(1).Clear();
    filterChart_->Repaint();
    FormFrame();
    RestoreFullSpeedMath();
    bool synthesized = false;
    try {
        // Relative to the working directory; the error names the full path. "_qq.wav" is created first: a folder
        // that takes no file stops the output before the synthesizer's phase moves on.
        velmar::SignalFiles files({});
        state_.lastSignal =
            state_.synthesizer.Synthesize(velmar::FrameOf(state_.transmitArray), ui.modulationFilterCheck->isChecked());
        synthesized = true;
        files.Write(state_.lastSignal.samples);
    } catch (const velmar::FileError& error) {
        // Past the creation of "_qq.wav" the signal has been made: the charts show it, but nothing is played.
        if (synthesized) {
            ShowSignal();
        } else {
            filterChart_->Repaint();
        }
        report_(FileErrorMessage(error));
        return;
    }
    ShowSignal();
    // The samples just written, up to the last signal sample: not the file read back, which another program may
    // have replaced meanwhile, nor its trailing silence, through which the transmitter would stay keyed.
    StartPlaying(state_.lastSignal.samples, true, {});
}

void Sender::ShowSignal() {
    RestoreFullSpeedMath();
    const std::vector<std::int16_t>& samples = state_.lastSignal.samples;
    std::vector<QPointF> points(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        points[i] = QPointF(static_cast<double>(i), samples[i]);
    }
    ChartSeries& wave = waveformChart_->Series(0);
    wave.Clear();
    wave.AddPoints(points);
    waveformChart_->Repaint();

    const std::vector<double>& lag = state_.lastSignal.filterLag;
    points.resize(lag.size());
    for (std::size_t i = 0; i < lag.size(); ++i) {
        points[i] = QPointF(static_cast<double>(i), lag[i]);
    }
    filterChart_->Series(0).AddPoints(points);
    filterChart_->Repaint();
}

QString Sender::SoundFailureText(const velmar::SoundError& error) {
    return SoundFailureMessage(error);
}

void Sender::StartPlaying(std::vector<std::int16_t> samples, bool logged, std::function<void(const Outcome&)> done) {
    emit SoundStarting();
    playing_ = std::make_unique<ActivePlay>();
    ActivePlay& play = *playing_;
    play.samples = std::move(samples);
    play.logged = logged;
    play.done = std::move(done);
    play.record = {std::chrono::system_clock::now(),
                   velmar::FrameOf(state_.transmitArray),
                   state_.sound.DeviceName(),
                   state_.sound.levelDb(),
                   true,
                   {},
                   false};
    play.statusBefore = status_.Shown();
    soundReleaseTimer_->stop();
    ShowProgress();
    progressTimer_->start();

    // Keyed around the sound when the settings say so. Everything that may wait (opening the interface, keying,
    // the sound, releasing) runs on the worker, so the window goes on and can stop it.
    const KeyingSettings keying = KeyingSettings::Load(*UserSettings());
    const velmar::PttReport warn = [this](const std::string& message) {
        std::cerr << message << std::endl;
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromStdString(message)] { ShowTransmitterWarning(text); },
            Qt::QueuedConnection);
    };
    play.worker = std::thread([this, &play, keying, warn] {
        velmar::SoundOutput& output = state_.sound;
        Outcome& outcome = play.outcome;
        bool soundDone = false;
        try {
            // A missing port or a rig that does not answer is reported and nothing plays.
            const std::unique_ptr<velmar::Ptt> ptt = velmar::OpenPtt(keying.ptt);
            play.stop.Attach(output); // stopped meanwhile: nothing is keyed
            try {
                if (!ptt->KeysTransmitter()) {
                    output.Play(play.samples);
                    soundDone = true;
                } else {
                    output.Open(); // a missing sound device is found before the transmitter is keyed
                    // Released on every way out: at once on a failure or a stop, after the tail otherwise.
                    velmar::KeyedTransmission transmission(*ptt, *state_.clock, keying.times,
                                                           velmar::SoundLength(play.samples.size()), warn, &play.stop);
                    if (play.stop.Stopped()) {
                        throw velmar::SoundError(output.DeviceName(), velmar::SoundError::Stage::Interrupted, 0,
                                                 "stopped in the lead");
                    }
                    output.Play(play.samples);
                    soundDone = true;
                    transmission.Finish(); // a stop in the tail cuts it short: the signal has been sent
                }
            } catch (...) {
                play.stop.Detach();
                throw;
            }
            play.stop.Detach();
        } catch (const velmar::SoundError& error) {
            outcome.kind = error.stage() == velmar::SoundError::Stage::Interrupted ? Outcome::Kind::Aborted
                                                                                   : Outcome::Kind::Failed;
            outcome.soundFailure = error;
        } catch (const velmar::PttError& error) {
            if (soundDone) {
                outcome.kind = Outcome::Kind::NotReleased;
                outcome.releaseFailure = error.device() + ": " + error.reason();
            } else {
                outcome.kind = Outcome::Kind::Failed; // keying failed: nothing played
                outcome.soundFailure = velmar::SoundError(error.what());
            }
        } catch (const std::exception& error) {
            outcome.kind = Outcome::Kind::Failed;
            outcome.soundFailure = velmar::SoundError(error.what());
        }
        QMetaObject::invokeMethod(this, &Sender::PlayingEnded, Qt::QueuedConnection);
    });
}

void Sender::Stop() {
    if (!playing_ || playing_->stopRequested) {
        return;
    }
    playing_->stopRequested = true;
    playing_->stop.Stop(); // interrupts the sound; the worker releases at once
    if (!playing_->warned) {
        progressTimer_->stop();
        status_.Show(kAborted, false);
    }
}

bool Sender::CloseAfterRelease() {
    if (!playing_) {
        return false;
    }
    closeRequested_ = true;
    Stop();
    return true;
}

void Sender::StopAndWait() {
    if (!playing_) {
        return;
    }
    Stop();
    if (playing_->worker.joinable()) {
        playing_->worker.join();
    }
    PlayingEnded();
}

void Sender::PlayingEnded() {
    if (!playing_) {
        return; // ended already (StopAndWait)
    }
    if (playing_->worker.joinable()) {
        playing_->worker.join();
    }
    const std::unique_ptr<ActivePlay> play = std::move(playing_);
    progressTimer_->stop();
    soundReleaseTimer_->start();
    const Outcome& outcome = play->outcome;
    velmar::Transmission& record = play->record;
    switch (outcome.kind) {
    case Outcome::Kind::Played:
        if (!play->warned) {
            status_.Show(play->statusBefore);
        }
        break;
    case Outcome::Kind::Aborted:
        record.played = false;
        record.aborted = true;
        if (!play->warned) {
            status_.Show(kAborted, false);
        }
        break;
    case Outcome::Kind::NotReleased: {
        const QString message =
            QStringLiteral("сигнал выдан; передатчик не отпущен: ") + QString::fromStdString(outcome.releaseFailure);
        status_.Show(message, true);
        std::cerr << message.toStdString() << std::endl;
        record.failure = "not released: " + outcome.releaseFailure;
        break;
    }
    case Outcome::Kind::Failed: {
        // Said out loud: an operator holding the PTT must not take silence for a programmed repeater.
        const QString message = SoundFailureMessage(*outcome.soundFailure);
        status_.Show(message, true);
        std::cerr << message.toStdString() << std::endl;
        record.played = false;
        record.failure = outcome.soundFailure->what();
        break;
    }
    }
    if (play->logged) {
        try {
            velmar::AppendTransmission(record);
        } catch (const velmar::FileError& error) {
            std::cerr << FileErrorMessage(error).replace(u'\n', QStringLiteral(": ")).toStdString() << std::endl;
        }
    }
    if (play->done) {
        play->done(outcome);
    }
    emit SoundEnded();
    if (closeRequested_) {
        closeRequested_ = false;
        QTimer::singleShot(0, &window_, &QWidget::close);
    }
}

void Sender::ShowTransmitterWarning(const QString& message) {
    if (playing_) {
        playing_->warned = true;
    }
    progressTimer_->stop();
    status_.Show(message, true);
}

void Sender::ShowProgress() {
    if (!playing_ || playing_->warned || playing_->stopRequested) {
        return;
    }
    const std::size_t total = playing_->samples.size();
    const std::size_t played = std::min(state_.sound.PlayedSamples(), total);
    status_.Show(QStringLiteral(" передача: %1 из %2 с").arg(Seconds(played), Seconds(total)), false);
}

void Sender::ApplySoundSettings() {
    const SoundSettings settings = SoundSettings::Load(*UserSettings());
    state_.SetSound(settings.EffectiveDevice(), settings.levelDb);
}

QString Sender::PlayTestTone(const SoundSettings& settings) {
    if (playing_) {
        return {};
    }
    // The values shown in the dialog, for this tone only; OK keeps them, "Отмена" leaves the saved ones.
    const std::string device = state_.sound.DeviceName();
    const double levelDb = state_.sound.levelDb();
    state_.SetSound(settings.EffectiveDevice(), settings.levelDb);
    QString message;
    // The dialog waits for the tone's outcome; the window paints meanwhile.
    QEventLoop loop;
    StartPlaying(velmar::TestToneSamples(), false, [&](const Outcome& outcome) {
        if (outcome.kind == Outcome::Kind::Failed) {
            message = SoundFailureMessage(*outcome.soundFailure);
        }
        loop.quit();
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    state_.SetSound(device, levelDb);
    return message;
}

void Sender::OpenSettings() {
    if (playing_) {
        return;
    }
    SettingsDialog dialog(&window_);
    auto* sound = new SoundSettingsSection(SoundSettings::Load(*UserSettings()), velmar::ListSoundDevices());
    dialog.AddSection(sound);
    dialog.AddSection(new KeyingSettingsSection(KeyingSettings::Load(*UserSettings())));
    connect(sound, &SoundSettingsSection::TestToneRequested, &dialog,
            [this, sound](const SoundSettings& settings) { sound->ShowToneOutcome(PlayTestTone(settings)); });
    if (dialog.exec() == QDialog::Accepted) {
        ApplySoundSettings();
    }
}

void Sender::ReleaseIdleSound() {
    // The trainer's beeps come one after another: it keeps the device while it runs.
    if (playing_ || trainerRunning_()) {
        soundReleaseTimer_->start();
        return;
    }
    state_.output->Release();
}

void Sender::KeepSoundDevice() {
    soundReleaseTimer_->start();
}
