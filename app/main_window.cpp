// MainWindow: the form from main_window.ui, PrepareWindow with its help pages and layouts, the panel and frame
// assembly.
#include "main_window.hpp"

#include "application.hpp"
#include "chart_helper.hpp"
#include "file_error.hpp"
#include "file_messages.hpp"
#include "help_document.hpp"
#include "help_lookup.hpp"
#include "keyed_transmission.hpp"
#include "keying_settings.hpp"
#include "parameter_set_files.hpp"
#include "pictures.hpp"
#include "ptt_trainer.hpp"
#include "settings_dialog.hpp"
#include "sound_devices.hpp"
#include "spin_edit.hpp"
#include "tab_icons.hpp"
#include "transmission_log.hpp"
#include "ui_main_window.h"
#include "wave_file.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kHiddenPage = 5; // hiddenPage
const QString kNoErrors = QStringLiteral(" *** нет ошибок ***");
const QColor kFailureColour(192, 0, 0);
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
    case velmar::SoundError::Stage::Other:
        break;
    }
    return QStringLiteral("Звук не выдан: %1").arg(QString::fromStdString(error.what()));
}

// Seconds with one decimal and a decimal comma: "4,9".
QString Seconds(std::size_t samples) {
    return QString::number(static_cast<double>(samples) / velmar::kSoundRate, 'f', 1).replace(u'.', u',');
}

// Font sizes in the form are pixel sizes (the design's character heights); .ui fonts carry point sizes only,
// so the form keeps them in the dynamic property "fontPixelSize". While it exists, this applies each one the
// moment uic sets it: uic sets a widget's properties (the font first) before it makes the widget's children, so
// no font change has to travel down a built subtree (applying the sizes afterwards cost about 2 ms of start-up).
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

// The wait cursor for as long as the window takes no input.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

MainWindow::MainWindow(velmar::ProgramState& state, const QString& firstArgument, ErrorReport reportError,
                       QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MainWindow>()), state_(state), firstArgument_(firstArgument),
      reportError_(reportError ? std::move(reportError) : ErrorReport(ShowMessageBox)) {
    {
        const FontPixelSizes fontPixelSizes;
        ui->setupUi(this);
    }
    SetUpWidgets();
    ConnectHandlers();
    PrepareWindow();
}

MainWindow::~MainWindow() {
    StopTrainerKeying();
}

void MainWindow::SetUpWidgets() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kDesignedClientSize);
    // Pages in the button-face colour of the form, as the title captions' background.
    for (int tab = 0; tab < ui->pages->count(); ++tab) {
        ui->pages->widget(tab)->setAutoFillBackground(true);
    }

    const std::array<QIcon, 10> icons = TabIcons();
    const std::array<int, 6> tabIcons{0, 1, 2, 3, 4, 7}; // squares for the visible tabs, a cyan disc for the hidden
    for (int tab = 0; tab < ui->pages->count(); ++tab) {
        ui->pages->setTabIcon(tab, icons[static_cast<std::size_t>(tabIcons[static_cast<std::size_t>(tab)])]);
    }
    // The hidden page is never reached: a hidden tab can still be activated through the accessibility interface
    // (a screen reader's or an automation tool's "press"), so the page leaves the tab widget altogether. It
    // stays a hidden child of the window, where its named widgets keep working.
    ui->pages->removeTab(kHiddenPage);
    ui->hiddenPage->setParent(this);
    ui->hiddenPage->hide();
    // Tabs without a caption still need a name for screen readers.
    ui->pages->tabBar()->setAccessibleTabName(0, QStringLiteral("Титульная страница"));

    // Drawn from resources/title.svg at build time: rendering the SVG here cost start-up about 5 ms.
    ui->titlePicture->setPixmap(TitlePicture());

    for (std::size_t n = 0; n < parameterEdits_.size(); ++n) {
        parameterEdits_[n] = findChild<SpinEdit*>(QLatin1String(kParameterEditNames[n]));
        Q_ASSERT(parameterEdits_[n] != nullptr);
    }

    trainerTimer_ = new QTimer(this);
    trainerTimer_->setObjectName(QStringLiteral("trainerTimer"));
    trainerTimer_->setTimerType(Qt::PreciseTimer); // the trainer's cursor and indicator follow the measured time
    trainerTimer_->setInterval(1);
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setObjectName(QStringLiteral("redrawTimer"));
    redrawTimer_->setInterval(1);
    redrawTimer_->setSingleShot(true); // it fires once after start-up, then stays off
    progressTimer_ = new QTimer(this);
    progressTimer_->setObjectName(QStringLiteral("progressTimer"));
    progressTimer_->setInterval(kProgressIntervalMs);
    soundReleaseTimer_ = new QTimer(this);
    soundReleaseTimer_->setObjectName(QStringLiteral("soundReleaseTimer"));
    soundReleaseTimer_->setInterval(kSoundReleaseDelayMs);
    soundReleaseTimer_->setSingleShot(true);
    ApplySoundSettings();

    SetUpCharts();
    setFiles_ = new ParameterSetFiles(
        *this, windowTitle(), [this] { return PanelState(); },
        [this](const velmar::PanelValues& panel) { ApplyPanel(panel); },
        [this](const QString& message) { ReportError(message); });
    // In the tab row's free right end: no described control moves, and it is there on every page and layout. No
    // higher than the tabs, so the row and the pages below keep their places.
    QPushButton* setButton = setFiles_->MenuButton();
    setButton->setFixedHeight(std::min(setButton->sizeHint().height(), ui->pages->tabBar()->sizeHint().height() - 2));
    // A small margin keeps the button's menu arrow off the page control's right edge.
    auto* corner = new QWidget;
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 4, 0);
    cornerLayout->addWidget(setButton);
    ui->pages->setCornerWidget(corner, Qt::TopRightCorner);
    trainer_ = std::make_unique<velmar::PttTrainer>(state_.speaker, *state_.clock, state_.synthesizer, [this] {
        return velmar::PttDurations{ui->firstPressEdit->Value(), ui->pressPauseEdit->Value(),
                                    ui->secondPressEdit->Value()};
    });
}

void MainWindow::SetUpCharts() {
    using Marker = ChartSeriesStyle::Marker;
    // Diagram, the on/off diagram, and Cursor, the cursor; the bottom axis starts at -2.5 and ends at the
    // largest X shown.
    pttChart_ =
        new Chart(ui->pttChart,
                  {{Qt::blue, 2, Qt::SolidLine, Marker::Circle, 3}, {Qt::red, 1, Qt::DotLine, Marker::Rectangle, 3}},
                  {velmar::kDiagramStart, std::nullopt}, {-0.5, 1.5});
    waveformChart_ = new Chart(ui->waveformChart, {{Qt::red, 1, Qt::SolidLine, Marker::None, 3}});
    filterChart_ = new Chart(ui->filterChart, {{Qt::red, 1, Qt::SolidLine, Marker::None, 3},
                                               {Qt::darkGreen, 1, Qt::SolidLine, Marker::None, 3}});
}

void MainWindow::ConnectHandlers() {
    connect(ui->exitButton, &QPushButton::clicked, this, &MainWindow::Exit);
    connect(ui->transmitLimitCheck, &QCheckBox::toggled, this, &MainWindow::TransmitLimitToggled);
    connect(ui->pauseCheck, &QCheckBox::toggled, this, &MainWindow::PauseToggled);
    connect(ui->activityLimitCheck, &QCheckBox::toggled, this, &MainWindow::ActivityLimitToggled);
    connect(ui->toneOpeningCheck, &QCheckBox::toggled, this, &MainWindow::ToneOpeningToggled);
    connect(ui->patternOpeningCheck, &QCheckBox::toggled, this, &MainWindow::PatternOpeningToggled);
    connect(ui->formFrameButton, &QPushButton::clicked, this, &MainWindow::FormFrame);
    connect(ui->arrayDumpButton, &QPushButton::clicked, this, &MainWindow::ShowArrayDump);
    connect(ui->sendButton, &QPushButton::clicked, this, &MainWindow::SendSignal);
    connect(ui->filterAlphaEdit, &SpinEdit::Change, this, &MainWindow::FilterAlphaChanged);
    connect(ui->firstPressEdit, &SpinEdit::Change, this, &MainWindow::DurationsChanged);
    connect(ui->pressPauseEdit, &SpinEdit::Change, this, &MainWindow::DurationsChanged);
    connect(ui->secondPressEdit, &SpinEdit::Change, this, &MainWindow::DurationsChanged);
    connect(ui->trainerButton, &QPushButton::clicked, this, &MainWindow::StartStopTrainer);
    connect(ui->trainerSoundCheck, &QCheckBox::toggled, this, &MainWindow::TrainerSoundToggled);
    connect(trainerTimer_, &QTimer::timeout, this, &MainWindow::TrainerTick);
    connect(redrawTimer_, &QTimer::timeout, this, &MainWindow::RedrawDiagramAfterStart);
    connect(progressTimer_, &QTimer::timeout, this, &MainWindow::ShowProgress);
    connect(soundReleaseTimer_, &QTimer::timeout, this, &MainWindow::ReleaseIdleSound);
    connect(ui->settingsButton, &QPushButton::clicked, this, &MainWindow::OpenSettings);
    for (SpinEdit* edit : parameterEdits_) {
        connect(edit, &SpinEdit::Change, setFiles_, &ParameterSetFiles::PanelChanged);
    }
    for (QCheckBox* check : {ui->transmitLimitCheck, ui->pauseCheck, ui->activityLimitCheck, ui->toneOpeningCheck,
                             ui->patternOpeningCheck}) {
        connect(check, &QCheckBox::toggled, setFiles_, &ParameterSetFiles::PanelChanged);
    }
}

void MainWindow::LoadHelpPages() {
    // Each help document comes from the working directory, else from the data directory or the build tree
    // beside the program; one that none of them holds keeps its red line. Start-up only reads a file (a regular
    // one of at most 16 MB); its document is built and laid out when its page is first opened, so nothing a
    // help file holds keeps the window from appearing.
    const std::vector<std::filesystem::path> helpFolders =
        velmar::HelpSearchFolders(QCoreApplication::applicationDirPath().toStdString());
    const std::array<QTextEdit*, 3> views{ui->helpView1, ui->helpView2, ui->helpView3};
    for (std::size_t n = 0; n < views.size(); ++n) {
        const std::string name = "help" + std::to_string(n + 1) + ".rtf";
        if (const std::optional<std::filesystem::path> path = velmar::FindHelpFile(name, helpFolders)) {
            try {
                velmar::LoadHelpDocument(*views[n], *path);
            } catch (const velmar::FileError& error) {
                ReportError(FileErrorMessage(error));
            }
        }
    }
}

void MainWindow::PrepareWindow() {
    LoadHelpPages();

    DurationsChanged();

    diagnostic_ = firstArgument_ == QStringLiteral("vq");
    if (diagnostic_) {
        ui->waveformChart->setVisible(true);
        ui->diagnosticGroup->setVisible(true);
        ui->frameGroup->setVisible(true);
    } else {
        // Everything right of or below the page control lies outside the client area; hidden, it is also
        // out of the focus chain and of the accessibility tree.
        for (QWidget* outside : {static_cast<QWidget*>(ui->exitButton), static_cast<QWidget*>(ui->spareTextView),
                                 static_cast<QWidget*>(ui->filterChart), static_cast<QWidget*>(ui->filterGroup)}) {
            outside->setVisible(false);
        }
        setFixedSize(kNormalClientSize);
        ui->pages->setCurrentIndex(0);
    }
    redrawTimer_->start();
}

void MainWindow::ShowCentred() {
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
}

void MainWindow::ReportError(const QString& message) {
    reportError_(this, message);
}

velmar::PanelValues MainWindow::ReadPanel() const {
    velmar::PanelValues panel = velmar::PanelValues::StartValues();
    const auto gate = [this](int checkBox) {
        switch (checkBox) {
        case 5:
            return ui->transmitLimitCheck->isChecked();
        case 6:
            return ui->pauseCheck->isChecked();
        case 8:
            return ui->activityLimitCheck->isChecked();
        case 9:
            return ui->toneOpeningCheck->isChecked();
        case 10:
            return ui->patternOpeningCheck->isChecked();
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
            panel.Value(parameter.number) = parameterEdits_[static_cast<std::size_t>(parameter.number - 1)]->Value();
        }
    }
    return panel;
}

QCheckBox* MainWindow::GateCheck(int group) const {
    switch (group) {
    case 5:
        return ui->transmitLimitCheck;
    case 6:
        return ui->pauseCheck;
    case 8:
        return ui->activityLimitCheck;
    case 9:
        return ui->toneOpeningCheck;
    case 10:
        return ui->patternOpeningCheck;
    default:
        return nullptr;
    }
}

velmar::PanelValues MainWindow::PanelState() const {
    velmar::PanelValues panel;
    for (const velmar::ParameterInfo& parameter : velmar::kParameters) {
        panel.Value(parameter.number) = parameterEdits_[static_cast<std::size_t>(parameter.number - 1)]->Value();
        if (parameter.gate != 0) {
            panel.SetGate(parameter.gate, GateCheck(parameter.gate)->isChecked());
        }
    }
    return panel;
}

void MainWindow::ApplyPanel(const velmar::PanelValues& panel) {
    for (const velmar::ParameterInfo& parameter : velmar::kParameters) {
        parameterEdits_[static_cast<std::size_t>(parameter.number - 1)]->setValue(panel.Value(parameter.number));
        if (parameter.gate != 0) {
            GateCheck(parameter.gate)->setChecked(panel.Gate(parameter.gate));
        }
    }
}

void MainWindow::Exit() {
    close();
}

void MainWindow::TransmitLimitToggled() {
    ui->maximumTransmitTimeEdit->setEnabled(ui->transmitLimitCheck->isChecked());
}

void MainWindow::PauseToggled() {
    ui->pauseEntryTimeEdit->setEnabled(ui->pauseCheck->isChecked());
    ui->pauseExitTimeEdit->setEnabled(ui->pauseCheck->isChecked());
}

void MainWindow::ActivityLimitToggled() {
    ui->maximumActivityTimeEdit->setEnabled(ui->activityLimitCheck->isChecked());
}

void MainWindow::ToneOpeningToggled() {
    ui->openingToneEdit->setEnabled(ui->toneOpeningCheck->isChecked());
}

void MainWindow::PatternOpeningToggled() {
    ui->firstPressEdit->setEnabled(ui->patternOpeningCheck->isChecked());
    ui->pressPauseEdit->setEnabled(ui->patternOpeningCheck->isChecked());
    ui->secondPressEdit->setEnabled(ui->patternOpeningCheck->isChecked());
}

void MainWindow::FormFrame() {
    ui->sendButton->setVisible(true);
    SetStatus(kNoErrors, false);
    const velmar::FrameListings listings = velmar::AssembleFrame(state_.transmitArray, ReadPanel());
    SetLines(ui->checkCodeListing, listings.checkCode);
    SetLines(ui->parameterListing, listings.parameters);
    SetLines(ui->frameListing, listings.frame);
}

void MainWindow::ShowArrayDump() {
    SetLines(ui->parameterListing, velmar::ArrayDump(state_.transmitArray));
}

void MainWindow::FilterAlphaChanged() {
    state_.synthesizer.SetFilterAlpha(ui->filterAlphaEdit->Value() / 100.0);
}

void MainWindow::SendSignal() {
    if (playing_) {
        return;
    }
    filterChart_->Series(0).Clear();
    filterChart_->Series(1).Clear();
    filterChart_->Repaint();
    FormFrame();
    ClearUpperVectorState();
    try {
        // Relative to the working directory; the error names the full path.
        velmar::WriteWaveFile({}, state_.synthesizer, velmar::FrameOf(state_.transmitArray),
                              ui->modulationFilterCheck->isChecked());
    } catch (const velmar::FileError& error) {
        // Past the creation of "_qq.wav" the signal has been made: the charts show it, but nothing is played.
        const bool synthesized = !(error.operation() == velmar::FileError::Operation::Create &&
                                   error.path().filename() == velmar::kWaveFileName);
        if (synthesized) {
            ShowSignal();
        } else {
            filterChart_->Repaint();
        }
        ReportError(FileErrorMessage(error));
        return;
    }
    ShowSignal();
    // The samples just written, up to the last signal sample: not the file read back, which another program may
    // have replaced meanwhile, nor its trailing silence, through which the transmitter would stay keyed.
    const auto signal =
        state_.synthesizer.SignalBuf().first(static_cast<std::size_t>(state_.synthesizer.SignalCount()));
    PlaySignal(std::vector<std::int16_t>(signal.begin(), signal.end()));
}

void MainWindow::ShowSignal() {
    ClearUpperVectorState();
    const auto samples =
        state_.synthesizer.SignalBuf().first(static_cast<std::size_t>(state_.synthesizer.SignalCount()));
    std::vector<QPointF> points(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        points[i] = QPointF(static_cast<double>(i), samples[i]);
    }
    ChartSeries& wave = waveformChart_->Series(0);
    wave.Clear();
    wave.AddPoints(points);
    waveformChart_->Repaint();

    const auto lag = state_.synthesizer.FilterLag();
    points.resize(lag.size());
    for (std::size_t i = 0; i < lag.size(); ++i) {
        points[i] = QPointF(static_cast<double>(i), lag[i]);
    }
    filterChart_->Series(0).AddPoints(points);
    filterChart_->Repaint();
}

void MainWindow::PlaySignal(const std::vector<std::int16_t>& samples) {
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
        SetStatus(message, true);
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
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

std::optional<velmar::SoundError> MainWindow::PlayWithProgress(std::span<const std::int16_t> samples) {
    playing_ = true;
    soundReleaseTimer_->stop();
    playingTotal_ = samples.size();
    const QString statusBefore = statusFull_;
    const bool failureBefore = statusFailure_;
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
            this, [this, text = QString::fromStdString(message)] { SetStatus(text, true); }, Qt::QueuedConnection);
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
    if (deferredTrainerPtt_) {
        QTimer::singleShot(0, this, &MainWindow::StartDeferredTrainerRun);
    }
    SetStatus(statusBefore, failureBefore);

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const velmar::SoundError& error) {
            return error;
        } catch (const std::exception& error) {
            ReportError(QString::fromStdString(error.what()));
        }
    }
    return std::nullopt;
}

void MainWindow::ShowProgress() {
    const std::size_t played = std::min(state_.sound.PlayedSamples(), playingTotal_);
    SetStatus(QStringLiteral(" передача: %1 из %2 с").arg(Seconds(played), Seconds(playingTotal_)), false);
}

void MainWindow::SetStatus(const QString& text, bool failure) {
    statusFull_ = text;
    statusFailure_ = failure;
    QLabel* status = ui->statusText;
    const int width = status->contentsRect().width() - 2 * status->margin() - 4;
    const QString shown = QFontMetrics(status->font()).elidedText(text, Qt::ElideRight, width);
    status->setText(shown);
    status->setToolTip(shown == text ? QString() : text);
    QPalette palette = status->palette();
    const QColor colour = failure ? kFailureColour : QPalette().color(QPalette::WindowText);
    if (palette.color(QPalette::WindowText) != colour) {
        palette.setColor(QPalette::WindowText, colour);
        status->setPalette(palette);
    }
}

void MainWindow::ApplySoundSettings() {
    const SoundSettings settings = SoundSettings::Load(*UserSettings());
    state_.SetSound(settings.EffectiveDevice(), settings.levelDb);
}

QString MainWindow::PlayTestTone(const SoundSettings& settings) {
    // The values shown in the dialog, for this tone only; OK keeps them, "Отмена" leaves the saved ones.
    const std::string device = state_.sound.DeviceName();
    const double levelDb = state_.sound.levelDb();
    state_.SetSound(settings.EffectiveDevice(), settings.levelDb);
    const std::vector<std::int16_t> tone = velmar::TestToneSamples();
    const std::optional<velmar::SoundError> failure = PlayWithProgress(tone);
    state_.SetSound(device, levelDb);
    if (failure) {
        const QString message = SoundFailureMessage(*failure);
        SetStatus(message, true);
        std::cerr << message.toStdString() << std::endl;
        return message;
    }
    return {};
}

void MainWindow::OpenSettings() {
    if (playing_) {
        return;
    }
    SettingsDialog dialog(this);
    auto* sound = new SoundSettingsSection(SoundSettings::Load(*UserSettings()), velmar::ListSoundDevices());
    dialog.AddSection(sound);
    dialog.AddSection(new KeyingSettingsSection(KeyingSettings::Load(*UserSettings())));
    connect(sound, &SoundSettingsSection::TestToneRequested, &dialog,
            [this, sound](const SoundSettings& settings) { sound->ShowToneOutcome(PlayTestTone(settings)); });
    if (dialog.exec() == QDialog::Accepted) {
        ApplySoundSettings();
    }
}

void MainWindow::ReleaseIdleSound() {
    // The trainer's beeps come one after another: it keeps the device while it runs.
    if (playing_ || trainer_->Ticking()) {
        soundReleaseTimer_->start();
        return;
    }
    state_.output->Release();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (playing_) {
        // The handler that plays must finish first; the window closes when the sound has ended.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    if (!setFiles_->MaySetAside()) {
        event->ignore();
        return;
    }
    LetTrainerPttGo();
    StopTrainerKeying();
    QWidget::closeEvent(event);
}

void MainWindow::DurationsChanged() {
    RunTrainerStep(&velmar::PttTrainer::DurationsChanged);
}

void MainWindow::StartStopTrainer() {
    if (trainerOpening_ || deferredTrainerPtt_) {
        return; // the run starts when the interface has opened
    }
    const bool starting = trainer_->ButtonCaption() == velmar::kCaptionStart;
    if (starting && OpenTrainerPtt()) {
        return;
    }
    if (starting) {
        StartTrainerRun();
        return;
    }
    RunTrainerStep(&velmar::PttTrainer::StartStop);
}

void MainWindow::StartTrainerRun(std::unique_ptr<velmar::Ptt> ptt) {
    if (ptt) {
        trainerPtt_ = std::move(ptt);
        trainer_->SetTransmitterKey(trainerPtt_.get());
        // The run's length on the trainer's clock, its wait at the end and the margin: a window that hangs
        // meanwhile cannot hold the transmitter.
        const auto run =
            std::chrono::duration<double>(velmar::kLeadIn + trainer_->RunEnd() + velmar::kRunEndWait / 1000.0);
        const KeyingSettings keying = KeyingSettings::Load(*UserSettings());
        trainerWatchdog_ = std::make_unique<velmar::Watchdog>(
            *trainerPtt_, std::chrono::duration_cast<std::chrono::nanoseconds>(run) + keying.times.watchdogMargin,
            [this](const std::string& message) {
                QMetaObject::invokeMethod(
                    this, [this, text = QString::fromStdString(message)] { SetStatus(text, true); },
                    Qt::QueuedConnection);
            });
    }
    if (state_.speaker.SoundOn()) {
        // Opened during the lead-in rather than by the first beep: a sound server may take a second or two to
        // start a new stream after idling, which would delay the first press's tone.
        try {
            state_.sound.Open();
        } catch (const velmar::SoundError&) {
            // No device: the beeps go without, as system beeps do.
        }
    }
    RunTrainerStep(&velmar::PttTrainer::StartStop);
    // Its beeps open the device; it is let go a while after the trainer stops.
    soundReleaseTimer_->start();
}

void MainWindow::TrainerTick() {
    // While "выдать" plays, a blocked handler would not see the ticks either; the next tick measures the time anew.
    if (playing_) {
        return;
    }
    RunTrainerStep(&velmar::PttTrainer::Tick);
}

void MainWindow::RedrawDiagramAfterStart() {
    RunTrainerStep(&velmar::PttTrainer::RedrawAfterStart);
}

void MainWindow::RunTrainerStep(void (velmar::PttTrainer::*step)()) {
    try {
        ((*trainer_).*step)();
    } catch (const velmar::PttError& error) {
        ApplyTrainer();
        ReportError(QString::fromStdString(error.what()));
        return;
    }
    ApplyTrainer();
}

bool MainWindow::OpenTrainerPtt() {
    StopTrainerKeying();
    const KeyingSettings keying = KeyingSettings::Load(*UserSettings());
    if (!keying.trainerKeys || keying.ptt.method == velmar::PttMethod::None) {
        return false;
    }
    // A port or a rigctld that does not answer can take seconds: the window goes on meanwhile, the run's clock
    // starts only when the interface is there, so the lead-in and the pattern keep their times.
    ui->trainerButton->setEnabled(false);
    statusBeforeOpening_ = {statusFull_, statusFailure_};
    SetStatus(QStringLiteral(" подключение к передатчику: ") + QString::fromStdString(velmar::DescribePtt(keying.ptt)) +
                  QStringLiteral("…"),
              false);
    trainerOpening_ = std::make_unique<PttOpening>(keying.ptt, PttOpening::Then::Keep, *this,
                                                   [this](PttOpened opened) { TrainerPttOpened(std::move(opened)); });
    return true;
}

void MainWindow::TrainerPttOpened(PttOpened opened) {
    trainerOpening_.reset();
    ui->trainerButton->setEnabled(true);
    SetStatus(statusBeforeOpening_.first, statusBeforeOpening_.second);
    if (!opened.error.isEmpty()) {
        ReportError(opened.error + QStringLiteral("; тренажёр не запущен"));
        return;
    }
    if (playing_) {
        // Opened while "выдать" or the test tone plays (the outcome came through its event loop): the sound has
        // the device, so the run starts when it has ended (PlayWithProgress).
        deferredTrainerPtt_ = std::move(opened.ptt);
        ui->trainerButton->setEnabled(false);
        return;
    }
    StartTrainerRun(std::move(opened.ptt));
}

void MainWindow::StartDeferredTrainerRun() {
    if (!deferredTrainerPtt_) {
        return; // let go meanwhile (the window closed)
    }
    ui->trainerButton->setEnabled(true);
    StartTrainerRun(std::move(deferredTrainerPtt_));
}

void MainWindow::LetTrainerPttGo() {
    if (trainerOpening_) {
        trainerOpening_.reset();
        SetStatus(statusBeforeOpening_.first, statusBeforeOpening_.second);
    }
    deferredTrainerPtt_.reset();
    ui->trainerButton->setEnabled(true);
}

void MainWindow::StopTrainerKeying() {
    if (!trainerPtt_) {
        return;
    }
    trainerWatchdog_.reset();
    try {
        trainer_->SetTransmitterKey(nullptr);
    } catch (const velmar::PttError&) {
        // The interface is closed below, which releases once more.
    }
    trainerPtt_.reset();
}

void MainWindow::TrainerSoundToggled() {
    trainer_->SetSoundOn(ui->trainerSoundCheck->isChecked());
    ApplyTrainer();
}

void MainWindow::ApplyTrainer() {
    const std::string& caption = trainer_->ButtonCaption();
    ui->trainerButton->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    if (trainer_->Ticking()) {
        if (trainerTimer_->interval() != trainer_->TickInterval()) {
            trainerTimer_->setInterval(trainer_->TickInterval());
        }
        if (!trainerTimer_->isActive()) {
            trainerTimer_->start();
        }
    } else {
        trainerTimer_->stop();
    }
    if (!trainer_->RedrawPending()) {
        redrawTimer_->stop();
    }

    if (trainer_->DiagramRevision() != shownDiagram_) {
        ChartSeries& diagram = pttChart_->Series(0);
        diagram.Clear();
        for (const velmar::ChartPoint& point : trainer_->Diagram()) {
            diagram.AddXY(point.x, point.y);
        }
        shownDiagram_ = trainer_->DiagramRevision();
    }
    ChartSeries& cursor = pttChart_->Series(1);
    cursor.Clear();
    for (const velmar::ChartPoint& point : trainer_->Cursor()) {
        cursor.AddXY(point.x, point.y);
    }
    pttChart_->Repaint();

    const QColor fill = QColor::fromRgb(static_cast<QRgb>(trainer_->IndicatorColor()));
    QPalette palette = ui->pttIndicator->palette();
    if (palette.color(QPalette::Window) != fill) {
        palette.setColor(QPalette::Window, fill);
        ui->pttIndicator->setPalette(palette);
    }
    ui->pttIndicatorCaption->setVisible(trainer_->IndicatorCaptionVisible());
    if (!trainer_->Ticking()) {
        StopTrainerKeying();
    }
}
