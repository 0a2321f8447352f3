// Opening and saving parameter sets from the window: menu, shortcuts, title, question, recent sets.
#include "parameter_set_files.hpp"

#include "file_error.hpp"
#include "file_messages.hpp"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QWidget>

namespace {

// Kept at 8, so each recent entry's "&N" key stays a single digit.
constexpr int kMaxRecentSets = 8;
const QString kRecentKey = QStringLiteral("recentSets");
const QString kFilter = QStringLiteral("Наборы параметров (*.json);;Все файлы (*)");

QString OpenFileDialog(QWidget* parent, const QString& folder) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Открыть набор параметров"), folder, kFilter);
}

QString SaveFileDialog(QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить набор параметров"), suggested, kFilter);
}

// Any way of closing the box other than the two buttons counts as Cancel, including Escape, which
// clicks the reject button.
UnsavedAnswer AskUnsaved(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Программатор для репитера Velmar"), question,
                    QMessageBox::NoButton, parent);
    QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.exec();
    if (box.clickedButton() == save) {
        return UnsavedAnswer::Save;
    }
    return box.clickedButton() == discard ? UnsavedAnswer::Discard : UnsavedAnswer::Cancel;
}

// Recent sets live in ~/.config/velmar/velmar-programmer.conf.
const QString kSettingsOrganization = QStringLiteral("velmar");
const QString kSettingsApplication = QStringLiteral("velmar-programmer");

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The set starts as the panel's current state, so Modified is false until the operator changes
// something. The real dialogs are used until SetDialogs replaces them.
ParameterSetFiles::ParameterSetFiles(QWidget& window, QString baseTitle, PanelReader readPanel, PanelWriter writePanel,
                                     ErrorReport report)
    : QObject(&window), window_(window), baseTitle_(std::move(baseTitle)), readPanel_(std::move(readPanel)),
      writePanel_(std::move(writePanel)),
      report_(std::move(report)), dialogs_{OpenFileDialog, SaveFileDialog, AskUnsaved} {
    set_.panel = readPanel_();

    auto* open = new QAction(QStringLiteral("&Открыть набор…"), this);
    open->setObjectName(QStringLiteral("openSetAction"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, [this] { Open(); });
    auto* save = new QAction(QStringLiteral("&Сохранить набор"), this);
    save->setObjectName(QStringLiteral("saveSetAction"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(save, &QAction::triggered, this, [this] { Save(); });
    auto* saveAs = new QAction(QStringLiteral("Сохранить набор &как…"), this);
    saveAs->setObjectName(QStringLiteral("saveSetAsAction"));
    saveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(saveAs, &QAction::triggered, this, [this] { SaveAs(); });
    // The shortcuts work on every page, whether or not the menu was ever opened.
    for (QAction* action : {open, save, saveAs}) {
        action->setShortcutContext(Qt::WindowShortcut);
        window_.addAction(action);
    }

    menu_ = new QMenu(&window_);
    menu_->setObjectName(QStringLiteral("setMenu"));
    menu_->addAction(open);
    menu_->addAction(save);
    menu_->addAction(saveAs);
    menu_->addSeparator();
    recentMenu_ = menu_->addMenu(QStringLiteral("&Последние наборы"));
    recentMenu_->setObjectName(QStringLiteral("recentSetsMenu"));
    connect(recentMenu_, &QMenu::aboutToShow, this, &ParameterSetFiles::FillRecentMenu);
    // The menu is filled once now and again each time it is about to show, because the list is
    // read fresh from the settings every time.
    FillRecentMenu();

    // A push button with a menu keeps room for its arrow beside the text.
    menuButton_ = new QPushButton(&window_);
    menuButton_->setObjectName(QStringLiteral("setMenuButton"));
    menuButton_->setText(QStringLiteral("Набор параметров"));
    menuButton_->setToolTip(QStringLiteral("Открыть или сохранить набор параметров (Ctrl+O, Ctrl+S)"));
    menuButton_->setAccessibleName(QStringLiteral("Набор параметров"));
    menuButton_->setMenu(menu_);
    menuButton_->setFocusPolicy(Qt::NoFocus); // the panel's focus chain stays as designed
}

ParameterSetFiles::~ParameterSetFiles() = default;

void ParameterSetFiles::SetDialogs(::SetDialogs dialogs) {
    dialogs_ = std::move(dialogs);
}

// The comparison covers every value and check box, including those of cleared groups, because
// readPanel gives the whole state.
bool ParameterSetFiles::Modified() const {
    return readPanel_() != set_.panel;
}

void ParameterSetFiles::PanelChanged() {
    UpdateTitle();
}

void ParameterSetFiles::UpdateTitle() {
    // Until a set is opened or saved, the title is the window's own; afterwards the set's name (or its file's)
    // follows it, with "*" while the panel differs from the set.
    if (filePath_.isEmpty()) {
        window_.setWindowTitle(baseTitle_);
        window_.setWindowModified(false);
        return;
    }
    // A set without a name is titled by its file name, for example "hill.json".
    const QString name = set_.name.empty() ? QFileInfo(filePath_).fileName() : FromUtf8(set_.name);
    // Qt shows "[*]" as "*" only while the window is marked modified, and hides it otherwise.
    window_.setWindowTitle(baseTitle_ + QStringLiteral(" — ") + name + QStringLiteral("[*]"));
    window_.setWindowModified(Modified());
}

bool ParameterSetFiles::MaySetAside() {
    if (!Modified()) {
        return true;
    }
    const QString question =
        filePath_.isEmpty()
            ? QStringLiteral("Значения параметров изменены и не сохранены.\nСохранить их в набор параметров?")
            : QStringLiteral("Значения параметров изменены и не сохранены в наборе\n%1\nСохранить их?")
                  .arg(QDir::toNativeSeparators(filePath_));
    // When the operator chooses Save, the result is Save's own. A cancelled Save As dialog or a
    // failed write therefore returns false, and the caller does not go on.
    switch (dialogs_.askUnsaved(&window_, question)) {
    case UnsavedAnswer::Save:
        return Save();
    case UnsavedAnswer::Discard:
        return true;
    case UnsavedAnswer::Cancel:
        return false;
    }
    // This is reached only for a value outside the three answers, and it is treated as Cancel.
    return false;
}

bool ParameterSetFiles::MayEnd() {
    // With no set file, there is no question even if the panel changed.
    return filePath_.isEmpty() || MaySetAside();
}

bool ParameterSetFiles::Open() {
    if (!MaySetAside()) {
        return false;
    }
    // The dialog starts in the open set's folder, or in the current directory before any set.
    const QString folder = filePath_.isEmpty() ? QDir::currentPath() : QFileInfo(filePath_).absolutePath();
    const QString path = dialogs_.openFile(&window_, folder);
    return !path.isEmpty() && OpenFile(path);
}

// If reading fails, the error is reported and the panel, the set and the path are all left as they
// were.
bool ParameterSetFiles::OpenFile(const QString& path) {
    velmar::ParameterSet set;
    try {
        set = velmar::ReadParameterSet(path.toStdString());
    } catch (const velmar::FileError& error) {
        report_(FileErrorMessage(error));
        return false;
    } catch (const velmar::ParameterSetError& error) {
        report_(ParameterSetErrorMessage(error));
        return false;
    }
    // Only a set that was read whole reaches the panel.
    writePanel_(set.panel);
    set_ = std::move(set);
    filePath_ = QFileInfo(path).absoluteFilePath();
    RememberRecent(filePath_);
    // The title is updated after set_ and filePath_ change, so it compares the panel with the
    // newly opened set.
    UpdateTitle();
    return true;
}

bool ParameterSetFiles::Save() {
    // Without a file, saving asks for one first.
    return filePath_.isEmpty() ? SaveAs() : SaveTo(filePath_);
}

bool ParameterSetFiles::SaveAs() {
    // Before any set exists, the suggested name is "набор.json" in the current directory.
    const QString suggested = filePath_.isEmpty() ? QDir::current().filePath(QStringLiteral("набор.json")) : filePath_;
    QString path = dialogs_.saveFile(&window_, suggested);
    if (path.isEmpty()) {
        return false;
    }
    // "hill" becomes "hill.json"; a name that exists is taken as chosen.
    if (QFileInfo(path).suffix().isEmpty() && !QFileInfo::exists(path)) {
        path += QStringLiteral(".json");
    }
    return SaveTo(path);
}

bool ParameterSetFiles::SaveTo(const QString& path) {
    // The panel shows what the file gets: typed values outside a range are brought into it first.
    velmar::ParameterSet set = set_;
    set.panel = readPanel_();
    for (const velmar::ParameterInfo& parameter : velmar::kParameters) {
        int& value = set.panel.Value(parameter.number);
        // The value is clamped into the parameter's range; for example, 12 typed for a range of
        // 1..10 is saved and shown as 10.
        value = std::clamp(value, parameter.minValue, parameter.maxValue);
    }
    // The panel is written back only when clamping changed something.
    if (set.panel != readPanel_()) {
        writePanel_(set.panel);
    }
    try {
        velmar::WriteParameterSet(path.toStdString(), set);
    } catch (const velmar::FileError& error) {
        report_(FileErrorMessage(error));
        // After a failed write, set_ and filePath_ are unchanged, but the panel may have been
        // clamped, so the title is recomputed.
        UpdateTitle();
        return false;
    }
    set_ = std::move(set);
    filePath_ = QFileInfo(path).absoluteFilePath();
    RememberRecent(filePath_);
    UpdateTitle();
    return true;
}

QStringList ParameterSetFiles::RecentSets() const {
    // The settings are read on each call; a missing key gives an empty list.
    return QSettings(kSettingsOrganization, kSettingsApplication).value(kRecentKey).toStringList();
}

// The path is first removed wherever it stands, so a repeat moves to the front instead of
// appearing twice. For example, with [a, b, c], saving b gives [b, a, c]; a ninth entry drops off
// the end.
void ParameterSetFiles::RememberRecent(const QString& path) {
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    QStringList recent = settings.value(kRecentKey).toStringList();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kMaxRecentSets) {
        recent.removeLast();
    }
    settings.setValue(kRecentKey, recent);
}

void ParameterSetFiles::FillRecentMenu() {
    // The previous entries were created by this menu's addAction, so clearing the menu deletes
    // them.
    recentMenu_->clear();
    const QStringList recent = RecentSets();
    if (recent.isEmpty()) {
        recentMenu_->addAction(QStringLiteral("(пока нет)"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < recent.size(); ++i) {
        const QString& path = recent[i];
        // The number is the key to press; "&" in a file name is shown, not taken as one.
        QString text = QDir::toNativeSeparators(path);
        text.replace(u'&', QStringLiteral("&&"));
        QAction* action = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(text));
        action->setData(path);
        // The lambda holds its own copy of the path. The operator is asked before the panel is
        // replaced, and a failed open has already been reported by OpenFile.
        connect(action, &QAction::triggered, this, [this, path] {
            if (MaySetAside()) {
                OpenFile(path);
            }
        });
    }
}
