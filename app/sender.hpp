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
#include <memory>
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

    // window: the dialogs' parent, closed when a close waited for a release; panel: what a frame is assembled
    // from; trainerRunning: whether the trainer keeps the sound device in use.
    Sender(QWidget& window, Ui::MainWindow& ui, velmar::ProgramState& state, const ParameterPanel& panel,
           StatusLine& status, ErrorReport report, std::function<bool()> trainerRunning);
    // Stops a transmission in flight and waits for its worker.
    ~Sender() override;

    // The operator's line for a sound device that failed: what happened, the device and the reason, in Russian.
    static QString SoundFailureText(const velmar::SoundError& error);

    // True while a sound plays (from the press of "выдать" until the transmitter has been released).
    bool Playing() const { return playing_ != nullptr; }
    // Stops the transmission in flight at once: the sound stops and the transmitter is released without the
    // tail, on the worker; nothing waits here. Nothing happens when nothing plays.
    void Stop();
    // For a window that is asked to close: stops the transmission in flight, and closes the window once the
    // transmitter has been released. False when nothing plays (the window may close now).
    bool CloseAfterRelease();
    // Stops the transmission in flight and waits until the transmitter has been released: the program ends.
    void StopAndWait();

public slots:
    void FormFrame();
    void ShowArrayDump();
    // "выдать": sends the signal; pressed while a transmission runs, stops it.
    void Send();
    void FilterCoefficientChanged();
    // Opens the settings dialog (the sound output: device, level, test tone; the keying); OK applies and keeps
    // them.
    void OpenSettings();
    // Lets go of the sound device once nothing has played for a while and the trainer is not running.
    void ReleaseIdleSound();
    // Keeps the device for a while from now (the trainer's beeps have begun).
    void KeepSoundDevice();

signals:
    // A sound is about to take the device: whoever holds it lets go (the trainer's beeps).
    void SoundStarting();
    // A sound has ended and the device is free again.
    void SoundEnded();

private:
    struct ActivePlay;
    // How a play ended, for the status line and the log.
    struct Outcome;

    // Fills waveformChart and filterChart from the run the synthesizer has just made.
    void ShowSignal();
    // Starts playing samples at the set level on a worker thread, keyed as the settings say, with the progress in
    // the status line; the window takes input meanwhile. `done` runs on this thread once the transmitter has been
    // released (or the play failed); a signal of the panel (logged) goes into the transmission log.
    void StartPlaying(std::vector<std::int16_t> samples, bool logged, std::function<void(const Outcome&)> done);
    // The worker's end, on this thread: joins it and shows, says and logs the outcome.
    void PlayingEnded();
    // Shows a message of the watchdog (or of a release that failed after a stop) as soon as it comes.
    void ShowTransmitterWarning(const QString& message);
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
    std::unique_ptr<ActivePlay> playing_; // the play in flight
    bool closeRequested_ = false;         // a close asked for while playing, carried out after the release
};
