// TForm1: the programmer's main window, its start-up, both layouts and the handlers of its controls.
#pragma once

#include "frame.hpp"
#include "program_state.hpp"

#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QTimer;
class SpinEdit;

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

private:
    void FormCreate();
    void SetUpForm();
    void ConnectHandlers();
    void ReportError(const QString& message);

    std::unique_ptr<Ui::TForm1> ui;
    velmar::ProgramState& state_;
    QString firstArgument_;
    ErrorReport reportError_;
    bool diagnostic_ = false;
    std::array<SpinEdit*, 12> parameterEdits_{}; // SpinEdit_1 .. SpinEdit_12
    QTimer* Timer1 = nullptr;                    // the trainer's tick
    QTimer* Timer2 = nullptr;                    // one redraw of the PTT diagram after start-up
};
