// TForm1: the form from form1.ui, FormCreate with its help pages and layouts, the panel and frame assembly.
#include "form1.hpp"

#include "file_error.hpp"
#include "help_document.hpp"
#include "image_lists.hpp"
#include "spin_edit.hpp"
#include "ui_form1.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTimer>
#include <string>
#include <vector>

namespace {

constexpr int kHiddenPage = 5; // TabSheet10
const QString kNoErrors = QStringLiteral(" *** нет ошибок ***");

// Font sizes in the form are pixel sizes (the design's character heights); .ui fonts carry point sizes only,
// so the form keeps them in the dynamic property "fontPixelSize".
void ApplyFontPixelSizes(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        const QVariant pixelSize = widget->property("fontPixelSize");
        if (pixelSize.isValid()) {
            QFont font = widget->font();
            font.setPixelSize(pixelSize.toInt());
            widget->setFont(font);
        }
    }
}

void SetLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) {
        text.append(QString::fromStdString(line));
    }
    memo->setPlainText(text.join(u'\n'));
}

QPixmap TitlePicture() {
    QPixmap picture(825, 315);
    picture.fill(Qt::white);
    QSvgRenderer renderer(QStringLiteral(":/velmar/title.svg"));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, 825, 315));
    return picture;
}

void ShowMessageBox(QWidget* parent, const QString& message) {
    QMessageBox::warning(parent, QStringLiteral("Программатор для репитера Velmar"), message);
}

} // namespace

TForm1::TForm1(velmar::ProgramState& state, const QString& firstArgument, ErrorReport reportError, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), state_(state), firstArgument_(firstArgument),
      reportError_(reportError ? std::move(reportError) : ErrorReport(ShowMessageBox)) {
    ui->setupUi(this);
    SetUpForm();
    ConnectHandlers();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::SetUpForm() {
    Q_INIT_RESOURCE(resources); // the resources live in a static library
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kDesignedClientSize);
    // Pages in the button-face colour of the form, as the title captions' background.
    for (int tab = 0; tab < ui->PageControl1->count(); ++tab) {
        ui->PageControl1->widget(tab)->setAutoFillBackground(true);
    }
    ApplyFontPixelSizes(this);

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

    ui->Image2->setPixmap(TitlePicture());

    for (std::size_t n = 0; n < parameterEdits_.size(); ++n) {
        parameterEdits_[n] = findChild<SpinEdit*>(QStringLiteral("SpinEdit_%1").arg(n + 1));
        Q_ASSERT(parameterEdits_[n] != nullptr);
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1);
    Timer2->setSingleShot(true); // it fires once after start-up, then stays off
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
    // TODO(sound): clear the filter chart, write and play the signal files.
    ui->Button_FormFile->click();
}

void TForm1::SpinEdit_10Change() {
    // TODO(sound): draw the PTT timing diagram in Chart_PTT.
}

void TForm1::Button_SoundClick() {
    // TODO(sound): start and stop the trainer.
}

void TForm1::Timer1Timer() {
    // TODO(sound): one tick of the trainer.
}

void TForm1::Timer2Timer() {
    // TODO(sound): redraw the PTT diagram once after start-up.
}

void TForm1::CheckBox_ZwukClick() {
    // TODO(sound): switch the trainer's tones.
}
