// Parameter sets in the window: save and open by shortcut and menu, refused files, failed saves, the question
// before unsaved changes are lost, the title and recent sets; a saved set gives the command-line tool the same frame.
#include "application.hpp"
#include "file_access.hpp"
#include "frame.hpp"
#include "main_window.hpp"
#include "parameter_set.hpp"
#include "parameter_set_files.hpp"
#include "program_state.hpp"
#include "spin_edit.hpp"
#include "started_window.hpp"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// Each title check appends " — " plus the set's name or file name and the "[*]" modification
// placeholder to this prefix.
const QString kTitle = QStringLiteral(" Программатор для репитера    Velmar    22.02.2012");

// An unreadable file gives an empty array, so a later comparison with HillSet fails instead of
// stopping the run.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE here return only from this helper: the failure is recorded, but the calling
// test keeps running.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A set unlike the start values, as a file.
QByteArray HillSet() {
    // Twelve panel values and one cleared gate, all unlike the start values. The refused-file rows
    // edit this text by exact substring, so the shape ParameterSetText gives these fields matters
    // there.
    velmar::ParameterSet set;
    set.name = "Гора 7";
    set.panel.values = {9, 3, 45, 2, 100, 30, 7, 20, 1500, 6, 5, 8};
    set.panel.SetGate(8, false);
    return QByteArray::fromStdString(velmar::ParameterSetText(set));
}

} // namespace

// Each test drives a real MainWindow. Its open dialog, save dialog and unsaved-changes question
// are replaced by the lambdas installed in Start, which read the answer fields below and record
// what was asked.
class ParameterSetWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundTripToTheCommandLine_data();
    void roundTripToTheCommandLine();
    void openingShowsTheSetAndItsName();
    void refusedFilesLeaveThePanel_data();
    void refusedFilesLeaveThePanel();
    void failedSavesKeepTheEarlierFile_data();
    void failedSavesKeepTheEarlierFile();
    void questionBeforeClosing();
    void questionBeforeOpening();
    void recentSets();
    void menuButtonInTheTabRow_data();
    void menuButtonInTheTabRow();

private:
    // Replaces state_ and form_ with a fresh window each call, so an earlier MainWindow reference
    // becomes invalid after a later Start.
    MainWindow& Start(const QString& argument = {});
    template <typename T> T* Find(const QString& name) { return velmar::test::FindNamed<T>(*form_, name); }
    // Types a value into a parameter field as an operator does.
    void Type(const char* edit, int value);
    // The key goes to the window itself, so the window's own shortcuts handle it, as they would
    // for a key press.
    void PressShortcut(QKeyCombination keys) { QTest::keyClick(form_.get(), keys.key(), keys.keyboardModifiers()); }
    QString Path(const QString& name) const { return workDir_->filePath(name); }
    // Reflects the panel only after formFrameButton has been clicked, which fills transmitArray.
    QString FrameHex() const { return QString::fromStdString(velmar::HexLine(velmar::FrameOf(state_->transmitArray))); }

    // Recreated for every test and made the current folder, so relative names and Path() both land
    // inside it.
    std::unique_ptr<QTemporaryDir> workDir_;
    // Lives for the whole run. It holds the recent-sets configuration, which init deletes before
    // each test.
    std::unique_ptr<QTemporaryDir> configDir_;
    std::unique_ptr<velmar::ProgramState> state_;
    std::unique_ptr<MainWindow> form_;
    // Error messages the window reported, filled through StartWindow. Tests expect it empty after
    // a good action and one entry after a refused one.
    QStringList errors_;
    // Each text the window asked before losing unsaved changes, in order.
    QStringList questions_;
    QList<UnsavedAnswer> answers_; // the answers the operator gives, in order
    // The path the open dialog returns, and below it the path the save dialog returns.
    QString openAnswer_;
    QString saveAnswer_;
    // Counts calls of the open dialog, so a test can tell a question cancelled before the dialog
    // from one answered after it.
    int openDialogs_ = 0;
};

void ParameterSetWindowTest::initTestCase() {
    // Recent sets go to a configuration folder of the test's own, never the user's.
    configDir_ = std::make_unique<QTemporaryDir>();
    // This must be set before PrepareApplication, so that the application's settings path resolves
    // into the temporary folder.
    qputenv("XDG_CONFIG_HOME", configDir_->path().toUtf8());
    // The C locale keeps numbers typed into and read back from the fields free of the machine's
    // grouping and digit rules, e.g. "3000" and "1900".
    QLocale::setDefault(QLocale::c());
    PrepareApplication();
}

void ParameterSetWindowTest::init() {
    workDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(workDir_->isValid());
    // A failed check here skips the test function, because QVERIFY returns from init.
    QVERIFY(QDir::setCurrent(workDir_->path()));
    // Without this, recent sets saved by one test would show up in the next test's menu.
    QFile::remove(configDir_->filePath(QStringLiteral("velmar/velmar-programmer.conf")));
    errors_.clear();
    questions_.clear();
    answers_.clear();
    openAnswer_.clear();
    saveAnswer_.clear();
    openDialogs_ = 0;
}

void ParameterSetWindowTest::cleanup() {
    // The window is destroyed before the state it was started with, and the current folder is
    // moved out of workDir_ before that folder is deleted.
    form_.reset();
    state_.reset();
    QDir::setCurrent(QDir::tempPath());
    workDir_.reset();
}

MainWindow& ParameterSetWindowTest::Start(const QString& argument) {
    velmar::test::StartWindow(state_, form_, errors_, argument);
    // The three callbacks are, in order: the open dialog, the save dialog and the unsaved-changes
    // question. Once answers_ runs out, every further question is answered Cancel.
    form_->SetFiles().SetDialogs({[this](QWidget*, const QString&) {
                                      ++openDialogs_;
                                      return openAnswer_;
                                  },
                                  [this](QWidget*, const QString&) { return saveAnswer_; },
                                  [this](QWidget*, const QString& question) {
                                      questions_.append(question);
                                      return answers_.isEmpty() ? UnsavedAnswer::Cancel : answers_.takeFirst();
                                  }});
    form_->show();
    form_->activateWindow();
    // Shortcuts reach the window only when it is active. qFatal is used because a function
    // returning a reference cannot use QVERIFY.
    if (!QTest::qWaitForWindowActive(form_.get())) {
        qFatal("the window did not become active");
    }
    return *form_;
}

void ParameterSetWindowTest::Type(const char* edit, int value) {
    // Switches to the second page so the field is shown and can take focus.
    Find<QTabWidget>(QStringLiteral("pages"))->setCurrentIndex(1);
    auto* spin = Find<SpinEdit>(QLatin1String(edit));
    spin->setFocus();
    // Selecting the whole text makes the typed digits replace the old value rather than extend it.
    spin->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(spin, QString::number(value));
}

void ParameterSetWindowTest::roundTripToTheCommandLine_data() {
    QTest::addColumn<QString>("argument");
    QTest::newRow("normal layout") << QString();
    // The "vq" argument starts the diagnostic layout; the same round trip must hold in both
    // layouts.
    QTest::newRow("diagnostic layout") << QStringLiteral("vq");
}

void ParameterSetWindowTest::roundTripToTheCommandLine() {
    QFETCH(QString, argument);
    MainWindow& form = Start(argument);
    Type("voxThresholdEdit", 17);
    Type("secondPressEdit", 9);
    Type("openingToneEdit", 3000); // out of range and still in the field: the file and the panel get 1900
    QCOMPARE(Find<SpinEdit>(QStringLiteral("openingToneEdit"))->text(), QStringLiteral("3000"));
    Find<QCheckBox>(QStringLiteral("activityLimitCheck"))->click();
    QVERIFY(form.SetFiles().Modified());

    saveAnswer_ = Path(QStringLiteral("hill"));
    // The dialog answers "hill" with no extension. The check below shows that Save As adds
    // ".json".
    PressShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
    const QString file = Path(QStringLiteral("hill.json"));
    QCOMPARE(form.SetFiles().FilePath(), file);
    // After saving, the field shows the clamped 1900 in place of the out-of-range 3000 it still
    // held.
    QCOMPARE(Find<SpinEdit>(QStringLiteral("openingToneEdit"))->text(), QStringLiteral("1900"));
    // This set has no name of its own here, so the title shows the file name. Opening HillSet
    // shows its name instead.
    QCOMPARE(form.windowTitle(), kTitle + QStringLiteral(" — hill.json[*]"));
    QVERIFY(!form.isWindowModified());

    // Builds the frame from the panel so that FrameHex can be compared with the tool's output.
    Find<QPushButton>(QStringLiteral("formFrameButton"))->click();
    QProcess tool;
    // VELMAR_SIGNAL is the path of the command-line tool. Given the saved file, it must print the
    // same hex line the window built.
    tool.start(QStringLiteral(VELMAR_SIGNAL), {QStringLiteral("frame"), QStringLiteral("--set"), file});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    QCOMPARE(printed, FrameHex());
    // The fixed prefix pins the frame itself, so a window and tool that agreed on a wrong frame
    // would still fail.
    QVERIFY(printed.startsWith(QStringLiteral("01 02 11 01 1E 01 3C 3C 14 00 BE 14 1E 5A")));
}

void ParameterSetWindowTest::openingShowsTheSetAndItsName() {
    MainWindow& form = Start();
    WriteFile(Path(QStringLiteral("hill.json")), HillSet());
    openAnswer_ = Path(QStringLiteral("hill.json"));
    PressShortcut(Qt::CTRL | Qt::Key_O);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
    QCOMPARE(form.windowTitle(), kTitle + QStringLiteral(" — Гора 7[*]"));
    QVERIFY(!form.isWindowModified());
    QCOMPARE(Find<SpinEdit>(QStringLiteral("openingToneEdit"))->Value(), 1500);
    QVERIFY(!Find<QCheckBox>(QStringLiteral("activityLimitCheck"))->isChecked());
    QVERIFY(!Find<SpinEdit>(QStringLiteral("maximumActivityTimeEdit"))->isEnabled()); // as a click leaves it
    Find<QPushButton>(QStringLiteral("formFrameButton"))->click();
    // Fourteen bytes written as "XX" with single spaces between them take 14 × 3 − 1 = 41
    // characters.
    QCOMPARE(FrameHex().left(41), QStringLiteral("01 02 09 03 2D 02 64 1E 07 00 96 3C 32 50"));

    // A change marks the title; changing it back clears the mark.
    Type("pressPauseEdit", 6);
    QVERIFY(form.isWindowModified());
    Type("pressPauseEdit", 5);
    QVERIFY(!form.isWindowModified());
    // Ctrl+S writes to the same file without asking.
    Type("pressPauseEdit", 6);
    PressShortcut(Qt::CTRL | Qt::Key_S);
    QVERIFY(!form.isWindowModified());
    // The set is read back from disk, not from the window, so the check proves Ctrl+S really wrote
    // the file.
    const velmar::ParameterSet saved = velmar::ReadParameterSet(Path(QStringLiteral("hill.json")).toStdString());
    // Value(11) reads the entry pressPauseEdit shows. In HillSet it is 5, which is why typing 5
    // cleared the mark above.
    QCOMPARE(saved.panel.Value(11), 6);
    QCOMPARE(saved.name, std::string("Гора 7")); // name and comment are kept
}

void ParameterSetWindowTest::refusedFilesLeaveThePanel_data() {
    // For the rows with a kind, the file is made in the test body and this column stays empty.
    QTest::addColumn<QByteArray>("content"); // empty: made by the test (kind)
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const QByteArray good = HillSet();
    // Works on a copy of the good text. If the "from" text is missing, replace changes nothing,
    // and the row would wrongly load a good file.
    auto edited = [&good](const char* from, const char* to) {
        QByteArray text = good;
        return text.replace(from, to);
    };
    // Cutting the text at half its size, wherever that falls, leaves unbalanced JSON.
    QTest::newRow("truncated") << good.left(good.size() / 2) << QString()
                               << QStringLiteral("Текст файла не является записью JSON: ошибка в строке");
    QTest::newRow("wrong version") << edited("\"version\": 1", "\"version\": 3") << QString()
                                   << QStringLiteral("Поле «version»: версия формата 3, программа читает версию 1.");
    QTest::newRow("a string where a number is")
        << edited("\"open-tone\": 1500", "\"open-tone\": \"1500\"") << QString()
        << QStringLiteral("Поле «parameters.open-tone»: значение \"1500\", а должно быть целое число.");
    QTest::newRow("0 where 1..255 is allowed")
        << edited("\"max-active\": 20", "\"max-active\": 0") << QString()
        << QStringLiteral("Поле «parameters.max-active»: значение 0 вне допустимого диапазона 1..255.");
    QTest::newRow("256 where 1..255 is allowed")
        << edited("\"max-active\": 20", "\"max-active\": 256") << QString()
        << QStringLiteral("Поле «parameters.max-active»: значение 256 вне допустимого диапазона 1..255.");
    QTest::newRow("a missing check box") << edited(",\n        \"ptt1\": true", "") << QString()
                                         << QStringLiteral("Нет поля «enabled.ptt1».");
    // Ten million bytes, far past the 65536-byte limit the message names.
    QTest::newRow("10 MB of JSON") << QByteArray() << QStringLiteral("huge")
                                   << QStringLiteral("больше, чем может занимать любой набор (65536 байт)");
    QTest::newRow("a directory") << QByteArray() << QStringLiteral("directory") << QStringLiteral("Это каталог");
    QTest::newRow("no permission") << QByteArray() << QStringLiteral("locked") << QStringLiteral("Отказано в доступе");
}

void ParameterSetWindowTest::refusedFilesLeaveThePanel() {
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    MainWindow& form = Start();
    // An open set with a change not yet saved: neither may be touched by a refused file.
    WriteFile(Path(QStringLiteral("start.json")), QByteArray::fromStdString(velmar::ParameterSetText({})));
    // Opened directly rather than by shortcut, so openDialogs_ counts only the refused open below.
    QVERIFY(form.SetFiles().OpenFile(Path(QStringLiteral("start.json"))));
    Type("minimumPauseEdit", 12);
    // Taken after the unsaved edit, so the check below proves the refused file changed neither the
    // panel nor the edit.
    const velmar::PanelValues before = form.PanelState();
    const QString title = form.windowTitle();

    const QString bad = Path(QStringLiteral("bad.json"));
    if (kind == QStringLiteral("huge")) {
        QByteArray text = "[";
        // Appends 11 bytes at a time until the text reaches ten million. The closing "0]" keeps it
        // a valid array, so only its size can refuse it.
        while (text.size() < 10'000'000) {
            text += "1234567890,";
        }
        WriteFile(bad, text + "0]");
    } else if (kind == QStringLiteral("directory")) {
        QVERIFY(QDir().mkdir(bad));
    } else if (kind == QStringLiteral("locked")) {
        WriteFile(bad, HillSet());
        // No permission bits at all. The content is a good set, so only the refused read can fail
        // it.
        QVERIFY(QFile::setPermissions(bad, {}));
    } else {
        WriteFile(bad, content);
    }
    openAnswer_ = bad;
    // The panel holds an unsaved change, so the question comes before the dialog. Discard lets the
    // open go ahead.
    answers_ = {UnsavedAnswer::Discard};
    {
        // The scope ends right after the shortcut, so the checks below run without it.
        const velmar::test::WithoutFileOverride asOtherUsers;
        PressShortcut(Qt::CTRL | Qt::Key_O);
    }
    // Exactly one dialog and one error: the refusal is reported once and nothing is retried.
    QCOMPARE(openDialogs_, 1);
    QCOMPARE(errors_.size(), 1);
    // The message must name the file and the reason together.
    QVERIFY2(errors_[0].contains(bad), qPrintable(errors_[0]));
    QVERIFY2(errors_[0].contains(message), qPrintable(errors_[0]));
    QVERIFY(form.PanelState() == before);
    QCOMPARE(Find<SpinEdit>(QStringLiteral("minimumPauseEdit"))->text(), QStringLiteral("12"));
    QCOMPARE(form.windowTitle(), title);
    // Still marked modified after Discard: a refused file leaves the unsaved edit, the open path
    // and the title as they were.
    QVERIFY(form.isWindowModified());
    QCOMPARE(form.SetFiles().FilePath(), Path(QStringLiteral("start.json")));
}

void ParameterSetWindowTest::failedSavesKeepTheEarlierFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("read-only folder") << QStringLiteral("read-only") << QStringLiteral("Отказано в доступе");
    QTest::newRow("onto /dev/full") << QStringLiteral("/dev/full")
                                    << QStringLiteral("это не обычный файл, а устройство");
    QTest::newRow("full disk") << QStringLiteral("full")
                               << QStringLiteral("На устройстве не осталось свободного места");
}

void ParameterSetWindowTest::failedSavesKeepTheEarlierFile() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // Made for every row, but only the "full" row uses it. The mount may fail without permission,
    // which only that row skips.
    const velmar::test::SmallDisk disk(Path(QStringLiteral("disk")).toStdString());
    if (kind == QStringLiteral("full") && !disk.Mounted()) {
        QSKIP("no permission to mount a small tmpfs");
    }
    // The full-disk row keeps its set on the small disk. The others use a plain folder in
    // workDir_.
    const QString folder = kind == QStringLiteral("full") ? Path(QStringLiteral("disk")) : Path(QStringLiteral("sets"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/hill.json");
    WriteFile(file, HillSet());

    MainWindow& form = Start();
    QVERIFY(form.SetFiles().OpenFile(file));
    Type("voxThresholdEdit", 33);
    QVERIFY(form.isWindowModified());

    if (kind == QStringLiteral("read-only")) {
        // Read and search only. The existing file can still be read, but nothing new can be
        // created in the folder.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const velmar::test::WithoutFileOverride asOtherUsers;
        PressShortcut(Qt::CTRL | Qt::Key_S);
    } else if (kind == QStringLiteral("/dev/full")) {
        // Save As onto a device: the window must refuse it and leave the device as it is.
        saveAnswer_ = QStringLiteral("/dev/full");
        PressShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    } else {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Writes 4096-byte blocks until a write or a flush fails, leaving no free space on the
        // small disk.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        PressShortcut(Qt::CTRL | Qt::Key_S);
    }
    // Restored before any check, because a failing check returns at once and cleanup must still be
    // able to delete the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(message), qPrintable(errors_[0]));
    QVERIFY2(errors_[0].contains(kind == QStringLiteral("/dev/full") ? QStringLiteral("/dev/full") : file),
             qPrintable(errors_[0]));
    // The earlier file must be byte-for-byte HillSet, not shortened or replaced.
    QCOMPARE(ReadFile(file), HillSet());
    // No leftover file with ".tmp" in its name may remain in the folder after the failure.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList());
    struct stat status {};
    // /dev/full must still be a character device, so the refused Save As did not replace it with a
    // regular file.
    QCOMPARE(::stat("/dev/full", &status), 0);
    QVERIFY(S_ISCHR(status.st_mode));
    // The set is still the earlier file, and the change is still unsaved.
    QCOMPARE(form.SetFiles().FilePath(), file);
    QVERIFY(form.isWindowModified());
    QCOMPARE(Find<SpinEdit>(QStringLiteral("voxThresholdEdit"))->Value(), 33);
}

void ParameterSetWindowTest::questionBeforeClosing() {
    // Without a set file nothing of the panel is kept between runs: the window closes without a question, with
    // the start values and with changed ones, by the close box and by the exit button of the diagnostic layout.
    for (const QString& argument : {QString(), QStringLiteral("vq")}) {
        // Four windows in turn: two layouts, each with start values and with a change. Each Start
        // replaces the previous window.
        for (const bool changed : {false, true}) {
            MainWindow& form = Start(argument);
            if (changed) {
                Type("minimumPauseEdit", 12);
            }
            if (form.DiagnosticLayout()) {
                Find<QPushButton>(QStringLiteral("exitButton"))->click();
            } else {
                form.close();
            }
            QVERIFY(!form.isVisible());
            QVERIFY(questions_.isEmpty());
        }
    }

    // A set file is open and the panel differs from it: asked, and a cancel keeps the window open.
    Start();
    saveAnswer_ = Path(QStringLiteral("closing.json"));
    // SaveAs is called directly, using saveAnswer_ as the save dialog's answer, so the set file
    // now matches the start values.
    QVERIFY(form_->SetFiles().SaveAs());
    form_->close(); // saved just now: no question
    QVERIFY(!form_->isVisible());
    QVERIFY(questions_.isEmpty());
    Start();
    QVERIFY(form_->SetFiles().OpenFile(saveAnswer_));
    Type("minimumPauseEdit", 12);
    // The list holds only Cancel, so the close is refused and the window stays visible.
    answers_ = {UnsavedAnswer::Cancel};
    form_->close();
    QVERIFY(form_->isVisible());
    QCOMPARE(questions_.size(), 1);
    QVERIFY(questions_[0].contains(QStringLiteral("не сохранены")));
    // The question names the file in the platform's own path form.
    QVERIFY(questions_[0].contains(QDir::toNativeSeparators(saveAnswer_)));

    // Saving into the set, then closing.
    answers_ = {UnsavedAnswer::Save};
    form_->close();
    QVERIFY(!form_->isVisible());
    // Value(4) is the entry minimumPauseEdit shows: the 12 typed before the Save answer.
    QCOMPARE(velmar::ReadParameterSet(saveAnswer_.toStdString()).panel.Value(4), 12);

    // Discarding leaves the set as it was.
    Start();
    QVERIFY(form_->SetFiles().OpenFile(saveAnswer_));
    Type("minimumPauseEdit", 13);
    answers_ = {UnsavedAnswer::Discard};
    Find<QPushButton>(QStringLiteral("exitButton"))->click(); // hidden in the normal layout, still the same slot
    QVERIFY(!form_->isVisible());
    // Still 12 from the earlier save; the 13 typed here was dropped.
    QCOMPARE(velmar::ReadParameterSet(saveAnswer_.toStdString()).panel.Value(4), 12);
}

void ParameterSetWindowTest::questionBeforeOpening() {
    MainWindow& form = Start();
    WriteFile(Path(QStringLiteral("hill.json")), HillSet());
    openAnswer_ = Path(QStringLiteral("hill.json"));
    Type("minimumPauseEdit", 12);
    answers_ = {UnsavedAnswer::Cancel};
    PressShortcut(Qt::CTRL | Qt::Key_O);
    QCOMPARE(questions_.size(), 1);
    QCOMPARE(openDialogs_, 0); // cancelled before the file dialog
    QCOMPARE(Find<SpinEdit>(QStringLiteral("minimumPauseEdit"))->Value(), 12);
    answers_ = {UnsavedAnswer::Discard};
    PressShortcut(Qt::CTRL | Qt::Key_O);
    QCOMPARE(openDialogs_, 1);
    // 2 is the HillSet value minimumPauseEdit shows, so Discard let the open replace the typed 12.
    QCOMPARE(Find<SpinEdit>(QStringLiteral("minimumPauseEdit"))->Value(), 2);
    QCOMPARE(form.windowTitle(), kTitle + QStringLiteral(" — Гора 7[*]"));
}

void ParameterSetWindowTest::recentSets() {
    MainWindow& form = Start();
    saveAnswer_ = Path(QStringLiteral("first.json"));
    // Saves the start values to first.json. Opening hill.json next puts it first in the list.
    PressShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    WriteFile(Path(QStringLiteral("hill.json")), HillSet());
    QVERIFY(form.SetFiles().OpenFile(Path(QStringLiteral("hill.json"))));
    // Newest first: the opened file comes before the one saved earlier.
    QCOMPARE(form.SetFiles().RecentSets(), (QStringList{Path(QStringLiteral("hill.json")), saveAnswer_}));

    // Kept across runs of the program: a new window lists them in its menu, newest first.
    Start();
    auto* recent = Find<QMenu>(QStringLiteral("recentSetsMenu"));
    // The menu is filled when it is about to show, so the signal is sent before the actions are
    // read.
    emit recent->aboutToShow();
    const QList<QAction*> actions = recent->actions();
    QCOMPARE(actions.size(), 2);
    QVERIFY(actions[0]->text().endsWith(Path(QStringLiteral("hill.json"))));
    // Entries are numbered "&1 ", "&2 " and so on, giving each a keyboard accelerator.
    QVERIFY(actions[0]->text().startsWith(QStringLiteral("&1 ")));
    // Triggering an entry opens that set, just as choosing it from the menu would.
    actions[0]->trigger();
    QCOMPARE(form_->windowTitle(), kTitle + QStringLiteral(" — Гора 7[*]"));
    QCOMPARE(Find<SpinEdit>(QStringLiteral("openingToneEdit"))->Value(), 1500);
}

void ParameterSetWindowTest::menuButtonInTheTabRow_data() {
    QTest::addColumn<QString>("argument");
    QTest::newRow("normal layout") << QString();
    QTest::newRow("diagnostic layout") << QStringLiteral("vq");
}

void ParameterSetWindowTest::menuButtonInTheTabRow() {
    QFETCH(QString, argument);
    MainWindow& form = Start(argument);
    auto* pages = Find<QTabWidget>(QStringLiteral("pages"));
    auto* button = Find<QPushButton>(QStringLiteral("setMenuButton"));
    QVERIFY(button->isVisible());
    // The pages keep their fixed place in both layouts, whether or not the button is shown.
    QCOMPARE(pages->geometry(), QRect(0, 8, 849, 529));
    // Beside the tabs, within the tab row and the window: the row and the pages below keep their places.
    const QRect tabs = pages->tabBar()->geometry();
    // The button's rectangle in the coordinates of the pages, where the tab bar's geometry is also
    // given.
    const QRect place(button->mapTo(pages, QPoint(0, 0)), button->size());
    QVERIFY(place.left() > tabs.right());
    QVERIFY(place.top() >= 0 && place.bottom() <= tabs.bottom());
    QVERIFY(pages->rect().contains(place));
    // The tab row keeps the height its own size hint asks for, so the button does not push the
    // pages down.
    QCOMPARE(tabs.height(), pages->tabBar()->sizeHint().height()); // not made higher by the button
    QCOMPARE(button->text(), QStringLiteral("Набор параметров"));

    // Index 3 is not checked. The menu's fifth action, index 4, is the one carrying the
    // recent-sets submenu's title.
    const QList<QAction*> actions = button->menu()->actions();
    QCOMPARE(actions[0]->text(), QStringLiteral("&Открыть набор…"));
    QCOMPARE(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(actions[1]->text(), QStringLiteral("&Сохранить набор"));
    QCOMPARE(actions[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(actions[2]->text(), QStringLiteral("Сохранить набор &как…"));
    QCOMPARE(actions[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    QCOMPARE(Find<QMenu>(QStringLiteral("recentSetsMenu"))->title(), QStringLiteral("&Последние наборы"));
    QCOMPARE(actions[4]->text(), QStringLiteral("&Последние наборы"));
    // The same actions as the shortcuts: the mouse reaches what the keys do.
    saveAnswer_ = Path(QStringLiteral("by mouse.json"));
    // The menu action goes through the same save dialog as Ctrl+Shift+S, so the file appears and
    // the title shows its name.
    actions[2]->trigger();
    QVERIFY(QFile::exists(saveAnswer_));
    QCOMPARE(form.windowTitle(), kTitle + QStringLiteral(" — by mouse.json[*]"));
}

QTEST_MAIN(ParameterSetWindowTest)
#include "parameter_set_window_test.moc"
