// TrainerPage: the push-to-talk trainer on the parameter page: its button, sound check box, timers, diagram,
// cursor and indicator, and the keying of the transmitter while a run lasts.
#pragma once

#include "program_state.hpp"
#include "status_line.hpp"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class Chart;
class PttOpening;
struct PttOpened;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace velmar {
class Ptt;
class PttTrainer;
class QueuedKey;
class Watchdog;
} // namespace velmar

class TrainerPage : public QObject {
    Q_OBJECT

public:
    using ErrorReport = std::function<void(const QString& message)>;

    // ui: the form whose trainer controls this drives; status: where the opening of the interface is shown;
    // soundPlaying: whether a sound (an output, the test tone) has the device now.
    TrainerPage(QObject& parent, Ui::MainWindow& ui, velmar::ProgramState& state, StatusLine& status,
                ErrorReport report, std::function<bool()> soundPlaying);
    ~TrainerPage() override;

    const velmar::PttTrainer& Trainer() const { return *trainer_; }
    bool Running() const;
    // Starts the one redraw of the diagram shortly after start-up.
    void RedrawSoon();
    // Stops a run, lets an opening interface go and releases the transmitter: the window is closing.
    void Close();
    // Waits until the keying asked for so far has reached the transmitter, at most timeout (keying runs on a
    // thread of its own); true when it has.
    bool KeyingDone(std::chrono::milliseconds timeout);

public slots:
    void DurationsChanged();
    void StartStop();
    void Tick();
    void RedrawAfterStart();
    void SoundToggled();
    // A sound is about to take the device: the beeps let it go until it has ended.
    void SoundStarting();
    // A sound has ended: a run that waited for the device starts, and a run's beeps take the device again.
    void SoundEnded();

signals:
    // A run has started; it uses the sound device until it stops.
    void RunStarted();

private:
    // Shows the trainer's state after one of its steps: caption, timers, diagram, cursor and indicator.
    void Apply();
    // Runs one of the trainer's steps; an interface that fails to key or release is reported, and the run has
    // stopped then.
    void RunStep(void (velmar::PttTrainer::*step)());
    // Starts a run: hands the interface (if any) to the trainer with a watchdog for the run's length, opens the
    // sound device for the lead-in and starts the trainer's clock.
    void StartRun(std::unique_ptr<velmar::Ptt> ptt = {});
    // When the settings ask the trainer to key: opens the interface on a worker thread, with the trainer's button
    // busy meanwhile, and starts the run when it has opened (PttOpened). False when nothing is to be keyed.
    bool OpenPtt();
    // The outcome of OpenPtt: an interface that failed is reported and the run does not start; one that opened is
    // handed to the trainer, and the run starts (after the sound that plays now, if any).
    void PttOpenedForRun(PttOpened opened);
    // Lets an opening in flight go (its interface is closed when it opens) and closes one that waits for a sound.
    void LetPttGo();
    // After a run: takes the interface back from the trainer (released) and closes it.
    void StopKeying();
    // The beeps of a run with sound on: their stream opened (the sender's idle device let go first, as a device
    // may take one stream only) or closed. Nothing to do where the beeps play through the sound output.
    void StartBeeps();
    void StopBeeps();
    // A failure of the beeps' device, in the status line and on stderr, once per run.
    void ShowBeepFailure();

    Ui::MainWindow& ui;
    velmar::ProgramState& state_;
    StatusLine& status_;
    ErrorReport report_;
    std::function<bool()> soundPlaying_;
    QTimer* tickTimer_ = nullptr;   // the trainer's tick
    QTimer* redrawTimer_ = nullptr; // one redraw of the diagram after start-up
    QTimer* endTimer_ = nullptr;    // a tick at the end of the wait after a run
    Chart* chart_ = nullptr;        // owned by its place
    std::unique_ptr<velmar::PttTrainer> trainer_;
    std::unique_ptr<velmar::Ptt> ptt_;           // while a run keys the transmitter
    std::unique_ptr<velmar::QueuedKey> key_;     // keys it off the window's thread, in order
    std::unique_ptr<velmar::Watchdog> watchdog_; // releases it should the window hang
    std::unique_ptr<PttOpening> opening_;        // while the interface opens for a run
    std::unique_ptr<velmar::Ptt> deferredPtt_;   // opened while a sound played: the run starts after it
    StatusLine::Content statusBeforeOpening_;    // what the opening's line replaced
    std::uint64_t shownDiagram_ = 0;             // the trainer's diagram revision that the chart shows
    bool beepFailureShown_ = false;              // in this run
};
