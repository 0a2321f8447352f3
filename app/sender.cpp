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
#include <QSettings>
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
        return QStringLiteral("устройство не поддерживает 16 бит моно 16000 Гц");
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
        return QStringLiteral(" передача прервана");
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

// The wait cursor for as long as the window takes no input.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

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
    connect(ui.filterAlphaEdit, &SpinEdit::Change, this, &Sender::FilterAlphaChanged);
    connect(progressTimer_, &QTimer::timeout, this, &Sender::ShowProgress);
    connect(soundReleaseTimer_, &QTimer::timeout, this, &Sender::ReleaseIdleSound);
    connect(ui.settingsButton, &QPushButton::clicked, this, &Sender::OpenSettings);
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

void Sender::FilterAlphaChanged() {
    state_.synthesizer.SetFilterAlpha(ui.filterAlphaEdit->Value() / 100.0);
}

void Sender::Send() {
    if (playing_) {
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
    PlaySignal(state_.lastSignal.samples);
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

void Sender::PlaySignal(const std::vector<std::int16_t>& samples) {
    velmar::Transmission transmission{std::chrono::system_clock::now(),
                                      velmar::FrameOf(state_.transmitArray),
                                      state_.sound.DeviceName(),
                                      state_.sound.levelDb(),
                                      true,
                                      {}};
    const std::optional<velmar::SoundError> failure = PlayWithProgress(samples);
    if (failure) {
        // Said out loud: an operator holding the PTT must not take silence for a programmed repeater.
        const QString message = SoundFailureMessage(*failure);
        status_.Show(message, true);
        std::cerr << message.toStdString() << std::endl;
        transmission.played = false;
        transmission.failure = failure->what();
    }
    try {
        velmar::AppendTransmission(transmission);
    } catch (const velmar::FileError& error) {
        std::cerr << FileErrorMessage(error).replace(u'\n', QStringLiteral(": ")).toStdString() << std::endl;
    }
    if (closeRequested_) {
        closeRequested_ = false;
        QTimer::singleShot(0, &window_, &QWidget::close);
    }
}

std::optional<velmar::SoundError> Sender::PlayWithProgress(std::span<const std::int16_t> samples) {
    playing_ = true;
    soundReleaseTimer_->stop();
    playingTotal_ = samples.size();
    const StatusLine::Content statusBefore = status_.Shown();
    const WaitCursor waitCursor;
    ShowProgress();
    progressTimer_->start();
    // The sound plays on a worker thread while this loop paints the window; input waits until the sound has
    // ended, as it would for a handler that plays synchronously.
    QEventLoop loop;
    std::exception_ptr failure;
    // Keyed around the sound when the settings say so: the interface is opened first, so a missing port or a
    // rig that does not answer is reported and nothing plays; the transmitter is released on every way out.
    const KeyingSettings keying = KeyingSettings::Load(*UserSettings());
    const velmar::PttReport watchdogReport = [this](const std::string& message) {
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromStdString(message)] { status_.Show(text, true); }, Qt::QueuedConnection);
    };
    std::thread player([&] {
        try {
            const std::unique_ptr<velmar::Ptt> ptt = velmar::OpenPtt(keying.ptt);
            velmar::PlayKeyed(state_.sound, samples, *ptt, *state_.clock, keying.times, watchdogReport);
        } catch (const velmar::PttError& error) {
            failure = std::make_exception_ptr(velmar::SoundError(error.what()));
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    player.join(); // the loop also ends when the application quits; the sound still plays to its end
    progressTimer_->stop();
    playing_ = false;
    soundReleaseTimer_->start();
    emit SoundEnded();
    status_.Show(statusBefore);

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const velmar::SoundError& error) {
            return error;
        } catch (const std::exception& error) {
            report_(QString::fromStdString(error.what()));
        }
    }
    return std::nullopt;
}

void Sender::ShowProgress() {
    const std::size_t played = std::min(state_.sound.PlayedSamples(), playingTotal_);
    status_.Show(QStringLiteral(" передача: %1 из %2 с").arg(Seconds(played), Seconds(playingTotal_)), false);
}

void Sender::ApplySoundSettings() {
    const SoundSettings settings = SoundSettings::Load(*UserSettings());
    state_.SetSound(settings.EffectiveDevice(), settings.levelDb);
}

QString Sender::PlayTestTone(const SoundSettings& settings) {
    // The values shown in the dialog, for this tone only; OK keeps them, "Отмена" leaves the saved ones.
    const std::string device = state_.sound.DeviceName();
    const double levelDb = state_.sound.levelDb();
    state_.SetSound(settings.EffectiveDevice(), settings.levelDb);
    const std::vector<std::int16_t> tone = velmar::TestToneSamples();
    const std::optional<velmar::SoundError> failure = PlayWithProgress(tone);
    state_.SetSound(device, levelDb);
    if (failure) {
        const QString message = SoundFailureMessage(*failure);
        status_.Show(message, true);
        std::cerr << message.toStdString() << std::endl;
        return message;
    }
    return {};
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
