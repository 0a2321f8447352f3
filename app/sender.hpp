// Sender: the output panel's work: frame assembly and its listings, the signal made, written, shown in the charts
// and played keyed, with its progress and outcome in the status line, on stderr and in the transmission log;
// the sound settings and the letting go of an idle sound device.
#pragma once

#include "program_state.hpp"
#include "status_line.hpp"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class Chart;
class ParameterPanel;
class QTimer;
class QWidget;
struct SoundSettings;

namespace Ui {
class MainWindow;
}

// How long the sound device stays open after the last sound: a following sound (the trainer's next beep, another
// output) is not delayed by opening it, and other programs get it back soon after.
inline constexpr int kSoundReleaseDelayMs = 3000;

class Sender : public QObject {
    Q_OBJECT

public:
    using ErrorReport = std::function<void(const QString& message)>;

    // window: the dialogs' parent, closed when a close waited for a sound; panel: what a frame is assembled
    // from; trainerRunning: whether the trainer keeps the sound device in use.
    Sender(QWidget& window, Ui::MainWindow& ui, velmar::ProgramState& state, const ParameterPanel& panel,
           StatusLine& status, ErrorReport report, std::function<bool()> trainerRunning);

    // True while a sound plays: the window paints but takes no input.
    bool Playing() const { return playing_; }
    // The window closes once the sound now playing has ended.
    void CloseWhenDone() { closeRequested_ = true; }

public slots:
    void FormFrame();
    void ShowArrayDump();
    void Send();
    void FilterAlphaChanged();
    // Opens the settings dialog (the sound output: device, level, test tone; the keying); OK applies and keeps
    // them.
    void OpenSettings();
    // Lets go of the sound device once nothing has played for a while and the trainer is not running.
    void ReleaseIdleSound();
    // Keeps the device for a while from now (the trainer's beeps have begun).
    void KeepSoundDevice();

signals:
    // A sound has ended and the device is free again.
    void SoundEnded();

private:
    // Fills waveformChart and filterChart from the run the synthesizer has just made.
    void ShowSignal();
    // Plays the signal and returns when the sound has ended; the window keeps painting meanwhile. The outcome goes
    // into the status line (a failure also on stderr) and the transmission log.
    void PlaySignal(const std::vector<std::int16_t>& samples);
    // Plays samples on a worker thread at the set level, keyed as the settings say, with the progress in the
    // status line, while the window paints but takes no input; returns the device's failure, if any. Other
    // errors are reported as such.
    std::optional<velmar::SoundError> PlayWithProgress(std::span<const std::int16_t> samples);
    void ShowProgress();
    // Reads the saved sound settings and hands them to the sound output.
    void ApplySoundSettings();
    QString PlayTestTone(const SoundSettings& settings);

    QWidget& window_;
    Ui::MainWindow& ui;
    velmar::ProgramState& state_;
    const ParameterPanel& panel_;
    StatusLine& status_;
    ErrorReport report_;
    std::function<bool()> trainerRunning_;
    Chart* waveformChart_ = nullptr; // the charts are owned by their places
    Chart* filterChart_ = nullptr;
    QTimer* progressTimer_ = nullptr;     // repaints the progress while a sound plays
    QTimer* soundReleaseTimer_ = nullptr; // lets go of the device after the last sound
    bool playing_ = false;
    std::size_t playingTotal_ = 0; // samples of the sound now playing
    bool closeRequested_ = false;  // a close asked for while playing, carried out when the sound has ended
};
