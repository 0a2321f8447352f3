// TForm1: the programmer's main window, its start-up, both layouts and the handlers of its controls.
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

class Chart;
class QCheckBox;
class QCloseEvent;
class QTimer;
class SpinEdit;

namespace velmar {
class PttTrainer;
}

namespace Ui {
class TForm1;
}

// The client area as designed (and of the diagnostic layout), and that of the normal layout: the outer size
// 858 x 572 of a window with a 3-pixel frame and a title bar of about 26 pixels, which shows the page control
// (0..849, 8..537) and nothing right of it or below it.
inline constexpr QSize kDesignedClientSize{1397, 745};
inline constexpr QSize kNormalClientSize{852, 540};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Shows an error to the operator; the window goes on afterwards. The default is a message box.
    using ErrorReport = std::function<void(QWidget* parent, const QString& message)>;

    // Builds the form from its layout and runs FormCreate; firstArgument is the program's first argument
    // ("vq" selects the diagnostic layout).
    TForm1(velmar::ProgramState& state, const QString& firstArgument, ErrorReport reportError = {},
           QWidget* parent = nullptr);
    ~TForm1() override;

    bool DiagnosticLayout() const { return diagnostic_; }
    // The panel's values as frame assembly reads them: a spin edit of a cleared group is not read.
    velmar::PanelValues ReadPanel() const;
    // Shows the window centred on its screen.
    void ShowCentred();
    // True while "выдать" plays the signal: the window paints but takes no input.
    bool Playing() const { return playing_; }
    const velmar::PttTrainer& Trainer() const { return *trainer_; }

public slots:
    void Button2Click();
    void CheckBox_5Click();
    void CheckBox_6Click();
    void CheckBox_8Click();
    void CheckBox_9Click();
    void CheckBox_10Click();
    void Button_FormFileClick();
    void Button3Click();
    void Button_OutClick();
    void SpinEdit_AlfaChange();
    void SpinEdit_10Change();
    void Button_SoundClick();
    void Timer1Timer();
    void Timer2Timer();
    void CheckBox_ZwukClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void SetUpForm();
    void ConnectHandlers();
    void ReportError(const QString& message);
    void SetUpCharts();
    // Shows the trainer's state after one of its handlers: caption, timers, diagram, cursor and indicator.
    void ApplyTrainer();
    // Fills Chart1 and Chart_Filtr from the run the synthesizer has just made.
    void ShowSignal();
    // Plays the file and returns when the sound has ended; the window keeps painting meanwhile.
    void PlaySignal(const std::filesystem::path& wave);

    std::unique_ptr<Ui::TForm1> ui;
    velmar::ProgramState& state_;
    QString firstArgument_;
    ErrorReport reportError_;
    bool diagnostic_ = false;
    std::array<SpinEdit*, 12> parameterEdits_{}; // SpinEdit_1 .. SpinEdit_12
    QTimer* Timer1 = nullptr;                    // the trainer's tick
    QTimer* Timer2 = nullptr;                    // one redraw of the PTT diagram after start-up
    Chart* chartPtt_ = nullptr;                  // the charts are owned by their places
    Chart* chart1_ = nullptr;
    Chart* chartFiltr_ = nullptr;
    std::unique_ptr<velmar::PttTrainer> trainer_;
    std::uint64_t shownDiagram_ = 0; // the trainer's diagram revision that Chart_PTT shows
    bool playing_ = false;
    bool closeRequested_ = false; // a close asked for while playing, carried out when the sound has ended
};
