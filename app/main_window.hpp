// MainWindow: the programmer's main window, its start-up, both layouts and the handlers of its controls.
#pragma once

#include "frame.hpp"
#include "program_state.hpp"

#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class Chart;
struct SoundSettings;
class ParameterSetFiles;
class PttOpening;
struct PttOpened;
class QCheckBox;
class QCloseEvent;
class QTimer;
class SpinEdit;

namespace velmar {
class Ptt;
class PttTrainer;
class Watchdog;
} // namespace velmar

namespace Ui {
class MainWindow;
}

// The client area as designed (and of the diagnostic layout), and that of the normal layout: the outer size
// 858 x 572 of a window with a 3-pixel frame and a title bar of about 26 pixels, which shows the page control
// (0..849, 8..537) and nothing right of it or below it.
inline constexpr QSize kDesignedClientSize{1397, 745};
inline constexpr QSize kNormalClientSize{852, 540};

// How long the sound device stays open after the last sound: a following sound (the trainer's next beep, another
// output) is not delayed by opening it, and other programs get it back soon after.
inline constexpr int kSoundReleaseDelayMs = 3000;

// The object names of the twelve parameter fields, in the order of their parameter numbers 1..12.
inline constexpr std::array<const char*, 12> kParameterEditNames{
    "voxThresholdEdit",        "transmitOnDelayEdit", "transmitOffDelayEdit", "minimumPauseEdit",
    "maximumTransmitTimeEdit", "pauseEntryTimeEdit",  "pauseExitTimeEdit",    "maximumActivityTimeEdit",
    "openingToneEdit",         "firstPressEdit",      "pressPauseEdit",       "secondPressEdit"};

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // Shows an error to the operator; the window goes on afterwards. The default is a message box.
    using ErrorReport = std::function<void(QWidget* parent, const QString& message)>;

    // Builds the form from its layout and runs PrepareWindow; firstArgument is the program's first argument
    // ("vq" selects the diagnostic layout).
    MainWindow(velmar::ProgramState& state, const QString& firstArgument, ErrorReport reportError = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    bool DiagnosticLayout() const { return diagnostic_; }
    // The panel's values as frame assembly reads them: a spin edit of a cleared group is not read.
    velmar::PanelValues ReadPanel() const;
    // Every value and check box of the panel as it stands, those of cleared groups included: what a set holds.
    velmar::PanelValues PanelState() const;
    // Shows a set's values and check boxes in the panel (the check boxes enable their fields as a click does).
    void ApplyPanel(const velmar::PanelValues& panel);
    // Opening and saving the panel as a parameter set.
    ParameterSetFiles& SetFiles() { return *setFiles_; }
    // Shows the window centred on its screen.
    void ShowCentred();
    // True while "выдать" plays the signal: the window paints but takes no input.
    bool Playing() const { return playing_; }
    const velmar::PttTrainer& Trainer() const { return *trainer_; }

public slots:
    void Exit();
    void TransmitLimitToggled();
    void PauseToggled();
    void ActivityLimitToggled();
    void ToneOpeningToggled();
    void PatternOpeningToggled();
    void FormFrame();
    void ShowArrayDump();
    void SendSignal();
    void FilterAlphaChanged();
    void DurationsChanged();
    void StartStopTrainer();
    void TrainerTick();
    void RedrawDiagramAfterStart();
    void TrainerSoundToggled();
    // Opens the settings dialog (the sound output: device, level, test tone); OK applies and keeps them.
    void OpenSettings();
    // Lets go of the sound device once nothing has played for a while and the trainer is not running.
    void ReleaseIdleSound();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PrepareWindow();
    // Puts the help files into the help pages; one that cannot be read is reported and keeps its red line.
    void LoadHelpPages();
    void SetUpWidgets();
    // The enabling check box of a group (5, 6, 8, 9 or 10).
    QCheckBox* GateCheck(int group) const;
    void ConnectHandlers();
    void ReportError(const QString& message);
    void SetUpCharts();
    // Shows the trainer's state after one of its handlers: caption, timers, diagram, cursor and indicator.
    void ApplyTrainer();
    // Runs one of the trainer's steps; an interface that fails to key or release is reported, and the run has
    // stopped then.
    void RunTrainerStep(void (velmar::PttTrainer::*step)());
    // Starts a run: hands the interface (if any) to the trainer with a watchdog for the run's length, opens the
    // sound device for the lead-in and starts the trainer's clock.
    void StartTrainerRun(std::unique_ptr<velmar::Ptt> ptt = {});
    // When the settings ask the trainer to key: opens the interface on a worker thread, with the trainer's button
    // busy meanwhile, and starts the run when it has opened (TrainerPttOpened). False when nothing is to be keyed.
    bool OpenTrainerPtt();
    // The outcome of OpenTrainerPtt: an interface that failed is reported and the run does not start; one that
    // opened is handed to the trainer with a watchdog for the run's length, and the run starts (after the sound
    // that plays now, if any).
    void TrainerPttOpened(PttOpened opened);
    // The run that waited for a sound to end.
    void StartDeferredTrainerRun();
    // Lets an opening in flight go (its interface is closed when it opens) and closes one that waits for a sound.
    void LetTrainerPttGo();
    // After a run: takes the interface back from the trainer (released) and closes it.
    void StopTrainerKeying();
    // Fills waveformChart and filterChart from the run the synthesizer has just made.
    void ShowSignal();
    // Plays the signal and returns when the sound has ended; the window keeps painting meanwhile. The outcome goes
    // into the status line (a failure also on stderr) and the transmission log.
    void PlaySignal(const std::vector<std::int16_t>& samples);
    // Plays samples on a worker thread at the set level, with the progress in the status line, while the window
    // paints but takes no input; returns the device's failure, if any. Other errors are reported as such.
    std::optional<velmar::SoundError> PlayWithProgress(std::span<const std::int16_t> samples);
    void ShowProgress();
    // The status line: its text (elided to the line, whole in the tooltip), in the failure colour when failed.
    void SetStatus(const QString& text, bool failure);
    // Reads the saved sound settings and hands them to the sound output.
    void ApplySoundSettings();
    QString PlayTestTone(const SoundSettings& settings);

    std::unique_ptr<Ui::MainWindow> ui;
    velmar::ProgramState& state_;
    QString firstArgument_;
    ErrorReport reportError_;
    bool diagnostic_ = false;
    std::array<SpinEdit*, 12> parameterEdits_{}; // voxThresholdEdit .. secondPressEdit
    QTimer* trainerTimer_ = nullptr;             // the trainer's tick
    QTimer* redrawTimer_ = nullptr;              // one redraw of the PTT diagram after start-up
    Chart* pttChart_ = nullptr;                  // the charts are owned by their places
    Chart* waveformChart_ = nullptr;
    Chart* filterChart_ = nullptr;
    std::unique_ptr<velmar::PttTrainer> trainer_;
    std::unique_ptr<velmar::Ptt> trainerPtt_;           // while a run keys the transmitter
    std::unique_ptr<velmar::Watchdog> trainerWatchdog_; // releases it should the window hang
    std::unique_ptr<PttOpening> trainerOpening_;        // while the interface opens for a run
    std::unique_ptr<velmar::Ptt> deferredTrainerPtt_;   // opened while a sound played: the run starts after it
    std::pair<QString, bool> statusBeforeOpening_;      // the status line (text, failure) the opening replaced
    std::uint64_t shownDiagram_ = 0;                    // the trainer's diagram revision that pttChart shows
    ParameterSetFiles* setFiles_ = nullptr;             // owned by the window
    bool playing_ = false;
    QTimer* progressTimer_ = nullptr;     // repaints the progress while a sound plays
    QTimer* soundReleaseTimer_ = nullptr; // lets go of the device after the last sound
    std::size_t playingTotal_ = 0;        // samples of the sound now playing
    QString statusFull_;                  // the status line's whole text
    bool statusFailure_ = false;
    bool closeRequested_ = false; // a close asked for while playing, carried out when the sound has ended
};
