// TForm1: the form from form1.ui, FormCreate with its help pages and layouts, the panel and frame assembly.
#include "form1.hpp"

#include "application.hpp"
#include "chart_helper.hpp"
#include "file_error.hpp"
#include "help_document.hpp"
#include "image_lists.hpp"
#include "pictures.hpp"
#include "ptt_trainer.hpp"
#include "spin_edit.hpp"
#include "ui_form1.h"
#include "wave_file.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTabBar>
#include <QTimer>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kHiddenPage = 5; // TabSheet10
const QString kNoErrors = QStringLiteral(" *** нет ошибок ***");

// Font sizes in the form are pixel sizes (the design's character heights); .ui fonts carry point sizes only,
// so the form keeps them in the dynamic property "fontPixelSize". While it exists, this applies each one the
// moment uic sets it: uic sets a widget's properties (the font first) before it makes the widget's children, so
// no font change has to travel down a built subtree, as it did when the sizes were applied afterwards (about
// 2 ms of start-up).
class FontPixelSizes : public QObject {
public:
    FontPixelSizes() { QCoreApplication::instance()->installEventFilter(this); }
    ~FontPixelSizes() override { QCoreApplication::instance()->removeEventFilter(this); }
    FontPixelSizes(const FontPixelSizes&) = delete;
    FontPixelSizes& operator=(const FontPixelSizes&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange && watched->isWidgetType() &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "fontPixelSize") {
            auto* widget = static_cast<QWidget*>(watched);
            QFont font = widget->font();
            font.setPixelSize(widget->property("fontPixelSize").toInt());
            widget->setFont(font);
        }
        return false;
    }
};

void SetLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) {
        text.append(QString::fromStdString(line));
    }
    memo->setPlainText(text.join(u'\n'));
}

void ShowMessageBox(QWidget* parent, const QString& message) {
    QMessageBox::warning(parent, QStringLiteral("Программатор для репитера Velmar"), message);
}

// The operator's message for a file that could not be written or read: what failed, the full path, the reason.
QString FileErrorMessage(const velmar::FileError& error) {
    QString what;
    switch (error.operation()) {
    case velmar::FileError::Operation::Create:
        what = QStringLiteral("Не удаётся создать файл");
        break;
    case velmar::FileError::Operation::Write:
        what = QStringLiteral("Не удаётся записать файл");
        break;
    case velmar::FileError::Operation::Close:
        what = QStringLiteral("Не удаётся завершить запись файла");
        break;
    case velmar::FileError::Operation::Read:
        what = QStringLiteral("Не удаётся прочитать файл");
        break;
    }
    return QStringLiteral("%1\n%2\n%3")
        .arg(what, QString::fromStdString(error.path().string()), QString::fromStdString(error.code().message()));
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

TForm1::TForm1(velmar::ProgramState& state, const QString& firstArgument, ErrorReport reportError, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), state_(state), firstArgument_(firstArgument),
      reportError_(reportError ? std::move(reportError) : ErrorReport(ShowMessageBox)) {
    {
        const FontPixelSizes fontPixelSizes;
        ui->setupUi(this);
    }
    SetUpForm();
    ConnectHandlers();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::SetUpForm() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kDesignedClientSize);
    // Pages in the button-face colour of the form, as the title captions' background.
    for (int tab = 0; tab < ui->PageControl1->count(); ++tab) {
        ui->PageControl1->widget(tab)->setAutoFillBackground(true);
    }

    const std::array<QIcon, 10> icons = ImageList2();
    const std::array<int, 6> tabIcons{0, 1, 2, 3, 4, 7}; // squares for the visible tabs, a cyan disc for the hidden
    for (int tab = 0; tab < ui->PageControl1->count(); ++tab) {
        ui->PageControl1->setTabIcon(tab, icons[static_cast<std::size_t>(tabIcons[static_cast<std::size_t>(tab)])]);
    }
    // The hidden page is never reached: not by a click, not by Ctrl+Tab, not by the wheel.
    ui->PageControl1->setTabVisible(kHiddenPage, false);
    ui->PageControl1->setTabEnabled(kHiddenPage, false);
    // Tabs without a caption still need a name for screen readers.
    ui->PageControl1->tabBar()->setAccessibleTabName(0, QStringLiteral("Титульная страница"));
    ui->PageControl1->tabBar()->setAccessibleTabName(kHiddenPage, QStringLiteral("Дополнительные параметры"));

    // Drawn from resources/title.svg at build time: rendering the SVG here cost start-up about 5 ms.
    ui->Image2->setPixmap(TitlePicture());

    for (std::size_t n = 0; n < parameterEdits_.size(); ++n) {
        parameterEdits_[n] = findChild<SpinEdit*>(QStringLiteral("SpinEdit_%1").arg(n + 1));
        Q_ASSERT(parameterEdits_[n] != nullptr);
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer); // the trainer's cursor and indicator follow the measured time
    Timer1->setInterval(1);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1);
    Timer2->setSingleShot(true); // it fires once after start-up, then stays off

    SetUpCharts();
    trainer_ = std::make_unique<velmar::PttTrainer>(state_.speaker, *state_.clock, state_.synthesizer, [this] {
        return velmar::PttDurations{ui->SpinEdit_10->Value(), ui->SpinEdit_11->Value(), ui->SpinEdit_12->Value()};
    });
}

void TForm1::SetUpCharts() {
    using Marker = ChartSeriesStyle::Marker;
    // Series2, the on/off diagram, and Series3, the cursor; the bottom axis starts at -2.5 and ends at the
    // largest X shown.
    chartPtt_ =
        new Chart(ui->Chart_PTT,
                  {{Qt::blue, 2, Qt::SolidLine, Marker::Circle, 3}, {Qt::red, 1, Qt::DotLine, Marker::Rectangle, 3}},
                  {velmar::kDiagramStart, std::nullopt}, {-0.5, 1.5});
    chart1_ = new Chart(ui->Chart1, {{Qt::red, 1, Qt::SolidLine, Marker::None, 3}});
    chartFiltr_ = new Chart(ui->Chart_Filtr, {{Qt::red, 1, Qt::SolidLine, Marker::None, 3},
                                              {Qt::darkGreen, 1, Qt::SolidLine, Marker::None, 3}});
}

void TForm1::ConnectHandlers() {
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->CheckBox_5, &QCheckBox::toggled, this, &TForm1::CheckBox_5Click);
    connect(ui->CheckBox_6, &QCheckBox::toggled, this, &TForm1::CheckBox_6Click);
    connect(ui->CheckBox_8, &QCheckBox::toggled, this, &TForm1::CheckBox_8Click);
    connect(ui->CheckBox_9, &QCheckBox::toggled, this, &TForm1::CheckBox_9Click);
    connect(ui->CheckBox_10, &QCheckBox::toggled, this, &TForm1::CheckBox_10Click);
    connect(ui->Button_FormFile, &QPushButton::clicked, this, &TForm1::Button_FormFileClick);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button_Out, &QPushButton::clicked, this, &TForm1::Button_OutClick);
    connect(ui->SpinEdit_Alfa, &SpinEdit::Change, this, &TForm1::SpinEdit_AlfaChange);
    connect(ui->SpinEdit_10, &SpinEdit::Change, this, &TForm1::SpinEdit_10Change);
    connect(ui->SpinEdit_11, &SpinEdit::Change, this, &TForm1::SpinEdit_10Change);
    connect(ui->SpinEdit_12, &SpinEdit::Change, this, &TForm1::SpinEdit_10Change);
    connect(ui->Button_Sound, &QPushButton::clicked, this, &TForm1::Button_SoundClick);
    connect(ui->CheckBox_Zwuk, &QCheckBox::toggled, this, &TForm1::CheckBox_ZwukClick);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

void TForm1::FormCreate() {
    // Help documents come from the working directory by their bare names; a missing one keeps its red line.
    const std::array<QTextEdit*, 3> views{ui->RichEdit1, ui->RichEdit2, ui->RichEdit3};
    for (std::size_t n = 0; n < views.size(); ++n) {
        const QString name = QStringLiteral("help%1.rtf").arg(n + 1);
        if (QFileInfo::exists(name)) {
            try {
                velmar::LoadHelpDocument(*views[n], name.toStdString());
            } catch (const velmar::FileError& error) {
                ReportError(QString::fromStdString(error.what()));
            }
        }
    }

    SpinEdit_10Change();

    diagnostic_ = firstArgument_ == QStringLiteral("vq");
    if (diagnostic_) {
        ui->Chart1->setVisible(true);
        ui->GroupBox11->setVisible(true);
        ui->GroupBox_MasPer->setVisible(true);
    } else {
        // Everything right of or below the page control lies outside the client area; hidden, it is also
        // out of the focus chain and of the accessibility tree.
        for (QWidget* outside : {static_cast<QWidget*>(ui->Button2), static_cast<QWidget*>(ui->RichEdit4),
                                 static_cast<QWidget*>(ui->Chart_Filtr), static_cast<QWidget*>(ui->GroupBox30)}) {
            outside->setVisible(false);
        }
        setFixedSize(kNormalClientSize);
        ui->PageControl1->setCurrentIndex(0);
    }
    Timer2->start();
}

void TForm1::ShowCentred() {
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
}

void TForm1::ReportError(const QString& message) {
    reportError_(this, message);
}

velmar::PanelValues TForm1::ReadPanel() const {
    velmar::PanelValues panel = velmar::PanelValues::StartValues();
    const auto gate = [this](int checkBox) {
        switch (checkBox) {
        case 5:
            return ui->CheckBox_5->isChecked();
        case 6:
            return ui->CheckBox_6->isChecked();
        case 8:
            return ui->CheckBox_8->isChecked();
        case 9:
            return ui->CheckBox_9->isChecked();
        case 10:
            return ui->CheckBox_10->isChecked();
        default:
            return true;
        }
    };
    for (const velmar::ParameterInfo& parameter : velmar::kParameters) {
        const bool ticked = gate(parameter.gate);
        if (parameter.gate != 0) {
            panel.SetGate(parameter.gate, ticked);
        }
        if (ticked) {
            panel.SpinEdit(parameter.spinEdit) =
                parameterEdits_[static_cast<std::size_t>(parameter.spinEdit - 1)]->Value();
        }
    }
    return panel;
}

void TForm1::Button2Click() {
    close();
}

void TForm1::CheckBox_5Click() {
    ui->SpinEdit_5->setEnabled(ui->CheckBox_5->isChecked());
}

void TForm1::CheckBox_6Click() {
    ui->SpinEdit_6->setEnabled(ui->CheckBox_6->isChecked());
    ui->SpinEdit_7->setEnabled(ui->CheckBox_6->isChecked());
}

void TForm1::CheckBox_8Click() {
    ui->SpinEdit_8->setEnabled(ui->CheckBox_8->isChecked());
}

void TForm1::CheckBox_9Click() {
    ui->SpinEdit_9->setEnabled(ui->CheckBox_9->isChecked());
}

void TForm1::CheckBox_10Click() {
    ui->SpinEdit_10->setEnabled(ui->CheckBox_10->isChecked());
    ui->SpinEdit_11->setEnabled(ui->CheckBox_10->isChecked());
    ui->SpinEdit_12->setEnabled(ui->CheckBox_10->isChecked());
}

void TForm1::Button_FormFileClick() {
    ui->Button_Out->setVisible(true);
    ui->StaticText_Error->setText(kNoErrors);
    const velmar::FrameListings listings = velmar::AssembleFrame(state_.MasPer, ReadPanel());
    SetLines(ui->Memo2, listings.checkCode);
    SetLines(ui->Memo1, listings.parameters);
    SetLines(ui->Memo_MasIsh, listings.frame);
}

void TForm1::Button3Click() {
    SetLines(ui->Memo1, velmar::ArrayDump(state_.MasPer));
}

void TForm1::SpinEdit_AlfaChange() {
    state_.synthesizer.SetFilterAlpha(ui->SpinEdit_Alfa->Value() / 100.0);
}

void TForm1::Button_OutClick() {
    if (playing_) {
        return;
    }
    chartFiltr_->Series(0).Clear();
    chartFiltr_->Series(1).Clear();
    chartFiltr_->Repaint();
    ui->Button_FormFile->click();
    ClearUpperVectorState();
    velmar::OutputPaths paths;
    try {
        // Relative to the working directory; the error names the full path.
        paths = velmar::WriteWaveFile({}, state_.synthesizer, velmar::FrameOf(state_.MasPer),
                                      ui->CheckBox_ModFiltr->isChecked());
    } catch (const velmar::FileError& error) {
        // Past the creation of "_qq.wav" the signal has been made: the charts show it, but nothing is played.
        const bool synthesized = !(error.operation() == velmar::FileError::Operation::Create &&
                                   error.path().filename() == velmar::kWaveFileName);
        if (synthesized) {
            ShowSignal();
        } else {
            chartFiltr_->Repaint();
        }
        ReportError(FileErrorMessage(error));
        return;
    }
    ShowSignal();
    PlaySignal(paths.wave);
}

void TForm1::ShowSignal() {
    ClearUpperVectorState();
    const auto samples =
        state_.synthesizer.SignalBuf().first(static_cast<std::size_t>(state_.synthesizer.SignalCount()));
    std::vector<QPointF> points(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        points[i] = QPointF(static_cast<double>(i), samples[i]);
    }
    ChartSeries& wave = chart1_->Series(0);
    wave.Clear();
    wave.AddPoints(points);
    chart1_->Repaint();

    const auto lag = state_.synthesizer.FilterLag();
    points.resize(lag.size());
    for (std::size_t i = 0; i < lag.size(); ++i) {
        points[i] = QPointF(static_cast<double>(i), lag[i]);
    }
    chartFiltr_->Series(0).AddPoints(points);
    chartFiltr_->Repaint();
}

void TForm1::PlaySignal(const std::filesystem::path& wave) {
    playing_ = true;
    const WaitCursor waitCursor;
    // The sound plays on a worker thread while this loop paints the window; input waits until the sound has
    // ended, as it would for a handler that plays synchronously.
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread player([&] {
        try {
            velmar::PlayWaveFile(*state_.output, wave);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    player.join(); // the loop also ends when the application quits; the sound still plays to its end
    playing_ = false;

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const velmar::SoundError&) {
            // No sound device: the output goes on without sound, as a failed playback always did.
        } catch (const velmar::FileError& error) {
            ReportError(FileErrorMessage(error));
        } catch (const std::exception& error) {
            ReportError(QString::fromStdString(error.what()));
        }
    }
    if (closeRequested_) {
        closeRequested_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (playing_) {
        // The handler that plays must finish first; the window closes when the sound has ended.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::SpinEdit_10Change() {
    trainer_->SpinEdit_10Change();
    ApplyTrainer();
}

void TForm1::Button_SoundClick() {
    trainer_->Button_SoundClick();
    ApplyTrainer();
}

void TForm1::Timer1Timer() {
    // While "выдать" plays, a blocked handler would not see the ticks either; the next tick measures the time anew.
    if (playing_) {
        return;
    }
    trainer_->Timer1Timer();
    ApplyTrainer();
}

void TForm1::Timer2Timer() {
    trainer_->Timer2Timer();
    ApplyTrainer();
}

void TForm1::CheckBox_ZwukClick() {
    trainer_->CheckBox_ZwukClick(ui->CheckBox_Zwuk->isChecked());
    ApplyTrainer();
}

void TForm1::ApplyTrainer() {
    const std::string& caption = trainer_->Button_SoundCaption();
    ui->Button_Sound->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    if (trainer_->Timer1Enabled()) {
        if (Timer1->interval() != trainer_->Timer1Interval()) {
            Timer1->setInterval(trainer_->Timer1Interval());
        }
        if (!Timer1->isActive()) {
            Timer1->start();
        }
    } else {
        Timer1->stop();
    }
    if (!trainer_->Timer2Enabled()) {
        Timer2->stop();
    }

    if (trainer_->DiagramRevision() != shownDiagram_) {
        ChartSeries& diagram = chartPtt_->Series(0);
        diagram.Clear();
        for (const velmar::ChartPoint& point : trainer_->Series2()) {
            diagram.AddXY(point.x, point.y);
        }
        shownDiagram_ = trainer_->DiagramRevision();
    }
    ChartSeries& cursor = chartPtt_->Series(1);
    cursor.Clear();
    for (const velmar::ChartPoint& point : trainer_->Series3()) {
        cursor.AddXY(point.x, point.y);
    }
    chartPtt_->Repaint();

    const QColor fill = QColor::fromRgb(static_cast<QRgb>(trainer_->Shape_PTTColor()));
    QPalette palette = ui->Shape_PTT->palette();
    if (palette.color(QPalette::Window) != fill) {
        palette.setColor(QPalette::Window, fill);
        ui->Shape_PTT->setPalette(palette);
    }
    ui->Label_PTT->setVisible(trainer_->Label_PTTVisible());
}
