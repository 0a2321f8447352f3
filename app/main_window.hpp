// MainWindow: the programmer's main window: the form, its pages and both layouts, composed of the parameter panel,
// the sender, the trainer page and the status line.
#pragma once

#include "frame.hpp"
#include "program_state.hpp"

#include <QSize>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class ParameterPanel;
class ParameterSetFiles;
class QCloseEvent;
class Sender;
class StatusLine;
class TrainerPage;

namespace velmar {
class PttTrainer;
} // namespace velmar

namespace Ui {
class MainWindow;
}

// The client area as designed (and of the diagnostic layout), and that of the normal layout: the outer size
// 858 x 572 of a window with a 3-pixel frame and a title bar of about 26 pixels, which shows the page control
// (0..849, 8..537) and nothing right of it or below it.
inline constexpr QSize kDesignedClientSize{1397, 745};
inline constexpr QSize kNormalClientSize{852, 540};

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
    // True while "выдать" plays the signal (until the transmitter has been released).
    bool Playing() const;
    const velmar::PttTrainer& Trainer() const;
    // One tick of the trainer's timer.
    void TrainerTick();
    // Stops a transmission and a keyed trainer run and waits until the transmitter has been released: the
    // program is about to end.
    void ReleaseTransmitter();
    // Waits until the trainer's keying so far has reached the transmitter, at most timeout; true when it has.
    bool TrainerKeyingDone(std::chrono::milliseconds timeout);

public slots:
    void Exit();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PrepareWindow();
    // Puts the help files into the help pages; one that cannot be read is reported and keeps its red line.
    void LoadHelpPages();
    void SetUpWidgets();
    void ReportError(const QString& message);

    std::unique_ptr<Ui::MainWindow> ui;
    velmar::ProgramState& state_;
    QString firstArgument_;
    ErrorReport reportError_;
    bool diagnostic_ = false;
    std::unique_ptr<StatusLine> status_;
    // The parts are children of the window, so that their timers are found by name like its widgets.
    ParameterPanel* panel_ = nullptr;
    TrainerPage* trainerPage_ = nullptr;
    Sender* sender_ = nullptr;
    ParameterSetFiles* setFiles_ = nullptr;
};
