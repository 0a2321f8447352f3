// MainWindow: the form from main_window.ui, its pages and both layouts, and the parts it is composed of.
#include "main_window.hpp"

#include "application.hpp"
#include "file_error.hpp"
#include "file_messages.hpp"
#include "help_document.hpp"
#include "help_lookup.hpp"
#include "parameter_panel.hpp"
#include "parameter_set_files.hpp"
#include "pictures.hpp"
#include "sender.hpp"
#include "status_line.hpp"
#include "tab_icons.hpp"
#include "trainer_page.hpp"
#include "ui_main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kHiddenPage = 5; // hiddenPage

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

void ShowMessageBox(QWidget* parent, const QString& message) {
    QMessageBox::warning(parent, QStringLiteral("Программатор для репитера Velmar"), message);
}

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
    PrepareWindow();
}

MainWindow::~MainWindow() {
    // Before the form goes: the parts refer to it.
    trainerPage_->Close();
    delete sender_;
    delete trainerPage_;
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

    status_ = std::make_unique<StatusLine>(*ui->statusText);
    panel_ = new ParameterPanel(*this);
    const auto report = [this](const QString& message) { ReportError(message); };
    trainerPage_ = new TrainerPage(*this, *ui, state_, *status_, report, [this] { return sender_->Playing(); });
    sender_ = new Sender(*this, *ui, state_, *panel_, *status_, report, [this] { return trainerPage_->Running(); });
    setFiles_ = new ParameterSetFiles(
        *this, windowTitle(), [this] { return PanelState(); },
        [this](const velmar::PanelValues& panel) { ApplyPanel(panel); }, report);
    // In the tab row's free right end: no control of the form moves, and it is there on every page and layout. No
    // higher than the tabs, so the row and the pages below keep their places.
    QPushButton* setButton = setFiles_->MenuButton();
    setButton->setFixedHeight(std::min(setButton->sizeHint().height(), ui->pages->tabBar()->sizeHint().height() - 2));
    // A small margin keeps the button's menu arrow off the page control's right edge.
    auto* corner = new QWidget;
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 4, 0);
    cornerLayout->addWidget(setButton);
    ui->pages->setCornerWidget(corner, Qt::TopRightCorner);

    connect(ui->exitButton, &QPushButton::clicked, this, &MainWindow::Exit);
    connect(panel_, &ParameterPanel::Changed, setFiles_, &ParameterSetFiles::PanelChanged);
    connect(trainerPage_, &TrainerPage::RunStarted, sender_, &Sender::KeepSoundDevice);
    connect(sender_, &Sender::SoundStarting, trainerPage_, &TrainerPage::SoundStarting);
    connect(sender_, &Sender::SoundEnded, trainerPage_, &TrainerPage::SoundEnded);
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

    trainerPage_->DurationsChanged(); // draws the diagram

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
    trainerPage_->RedrawSoon();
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
    return panel_->Read();
}

velmar::PanelValues MainWindow::PanelState() const {
    return panel_->State();
}

void MainWindow::ApplyPanel(const velmar::PanelValues& panel) {
    panel_->Apply(panel);
}

bool MainWindow::Playing() const {
    return sender_->Playing();
}

const velmar::PttTrainer& MainWindow::Trainer() const {
    return trainerPage_->Trainer();
}

void MainWindow::TrainerTick() {
    trainerPage_->Tick();
}

void MainWindow::ReleaseTransmitter() {
    sender_->StopAndWait();
    trainerPage_->Close();
}

bool MainWindow::TrainerKeyingDone(std::chrono::milliseconds timeout) {
    return trainerPage_->KeyingDone(timeout);
}

void MainWindow::Exit() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (sender_->CloseAfterRelease()) {
        // Stopped: the transmitter is released on the sender's worker, then the window closes (or asks first).
        event->ignore();
        return;
    }
    // The trainer stops and releases the transmitter before any question: nothing keys behind it.
    trainerPage_->Close();
    if (!setFiles_->MayEnd()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
