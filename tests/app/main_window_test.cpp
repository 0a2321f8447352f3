// The main window driven like an operator: layouts, help pages, the panel's gates and frame assembly.
#include "application.hpp"
#include "frame.hpp"
#include "help_shapes.hpp"
#include "main_window.hpp"
#include "parameter_panel.hpp"
#include "pictures.hpp"
#include "program_state.hpp"
#include "spin_edit.hpp"
#include "started_window.hpp"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <sys/stat.h>

namespace {

// Splits a listing into its lines. The comparisons below take the whole list, so a trailing
// newline in a listing would add an empty last element and fail them.
QStringList Lines(const QPlainTextEdit* memo) {
    return memo->toPlainText().split(u'\n');
}

// The text a help view must hold when help document n is missing or refused. It begins with a
// newline, so the notice is the document's second block, and block 0 is empty.
QString Fallback(int n) {
    return QStringLiteral("\n  *****  Не найден  файл:    'help%1.rtf'").arg(n);
}

} // namespace

// Each private slot is one test case. QtTest calls init before each one and cleanup after it, so
// every case starts a fresh state and window in an empty working directory. Rows from a _data slot
// run the test once per row.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstArgumentOnly();
    void layouts_data();
    void layouts();
    void hiddenPageNeverReached();
    void helpDocuments_data();
    void helpDocuments();
    void unreadableHelpDocument();
    void hostileHelpDocuments_data();
    void hostileHelpDocuments();
    void startState();
    void formingAtStartValues();
    void formingTwiceGivesTheSameListings();
    void allGatesCleared();
    void gatesEnableTheirSpinEdits();
    void typedValueClampedWhenTheButtonTakesTheFocus();
    void emptiedFieldFormsMinValue();
    void arrayDumpBeforeAndAfterForming();
    void exitButtonEndsTheProgram();
    void filterCoefficientFollowsItsField();
    void titlePage();
    void picturesDrawnAtBuildTimeMatchTheirSvg();

private:
    // A fresh program state and window, as a start of the program with this first argument.
    MainWindow& Start(const QString& argument = {});
    // Looks up a widget of type T by object name under the window, so it is valid only after Start
    // has made form_.
    template <typename T> T* Find(const QString& name) { return velmar::test::FindNamed<T>(*form_, name); }
    // Shows the window and opens the page of help view n, as the operator does to read it.
    QTextEdit* OpenHelpPage(int n) {
        form_->show();
        auto* pages = Find<QTabWidget>(QStringLiteral("pages"));
        auto* view = Find<QTextEdit>(QStringLiteral("helpView%1").arg(n));
        // Selects the tab whose page contains the view. If no tab contains it, the current index
        // stays as it was.
        for (int tab = 0; tab < pages->count(); ++tab) {
            if (pages->widget(tab)->isAncestorOf(view)) {
                pages->setCurrentIndex(tab);
            }
        }
        return view;
    }
    // The frame bytes of the transmit array as one line of hex text, compared with the expected
    // frames below.
    QString FrameHex() const { return QString::fromStdString(velmar::HexLine(velmar::FrameOf(state_->transmitArray))); }

    // The directory the process started in. Every case changes the working directory, so cleanup
    // returns here.
    QString startDir_;
    std::unique_ptr<QTemporaryDir> workDir_;
    std::unique_ptr<velmar::ProgramState> state_;
    std::unique_ptr<MainWindow> form_;
    // The messages gathered through Start while the window runs; init clears them, and the tests
    // read them as the messages the operator would get.
    QStringList errors_;
};

void MainWindowTest::initTestCase() {
    // The C locale keeps number formatting fixed, so any Russian text or decimal comma seen below
    // comes from the window itself.
    QLocale::setDefault(QLocale::c());
    PrepareApplication();
    startDir_ = QDir::currentPath();
}

void MainWindowTest::init() {
    // Help documents are read from the working directory: each test gets an empty one.
    workDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(workDir_->isValid());
    // Relative names such as help1.rtf now resolve inside the temporary directory.
    QVERIFY(QDir::setCurrent(workDir_->path()));
    errors_.clear();
}

void MainWindowTest::cleanup() {
    // The window is destroyed before the program state it was started with.
    form_.reset();
    state_.reset();
    // The old directory is restored before the temporary one is removed, so the process never sits
    // in a deleted directory.
    QDir::setCurrent(startDir_);
    workDir_.reset();
}

MainWindow& MainWindowTest::Start(const QString& argument) {
    return velmar::test::StartWindow(state_, form_, errors_, argument);
}

// Only argv[1] counts. With argc 1 the result is an empty string, and a "vq" in second place is
// ignored.
void MainWindowTest::firstArgumentOnly() {
    const char* none[] = {"velmar-programmer"};
    const char* first[] = {"velmar-programmer", "vq", "x"};
    const char* second[] = {"velmar-programmer", "x", "vq"};
    QCOMPARE(FirstArgument(1, none), QString());
    QCOMPARE(FirstArgument(3, first), QStringLiteral("vq"));
    QCOMPARE(FirstArgument(3, second), QStringLiteral("x"));
}

// Only the exact lowercase "vq" turns on the diagnostic layout. Case, a trailing space or a
// leading minus each give the normal one.
void MainWindowTest::layouts_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("diagnostic");
    QTest::newRow("none") << QString() << false;
    QTest::newRow("vq") << "vq" << true;
    QTest::newRow("upper case") << "VQ" << false;
    QTest::newRow("trailing space") << "vq " << false;
    QTest::newRow("behind a minus") << "-vq" << false;
    QTest::newRow("vq only as second argument: first is another") << "x" << false;
}

void MainWindowTest::layouts() {
    QFETCH(QString, argument);
    QFETCH(bool, diagnostic);
    MainWindow& form = Start(argument);
    QCOMPARE(form.DiagnosticLayout(), diagnostic);
    QCOMPARE(form.windowTitle(), QStringLiteral(" Программатор для репитера    Velmar    22.02.2012"));
    // Each layout has one fixed size: 1397×745 diagnostic, 852×540 normal.
    const QSize size = diagnostic ? QSize(1397, 745) : QSize(852, 540);
    QCOMPARE(form.size(), size);
    // Minimum and maximum equal to the size mean the window cannot be resized. The flags below
    // leave minimize but no maximize button.
    QCOMPARE(form.minimumSize(), size); // not resizable
    QCOMPARE(form.maximumSize(), size);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);

    auto* pages = Find<QTabWidget>(QStringLiteral("pages"));
    // The diagnostic layout opens on page 1, the normal one on page 0.
    QCOMPARE(pages->currentIndex(), diagnostic ? 1 : 0);
    QCOMPARE(pages->geometry(), QRect(0, 8, 849, 529));
    QVERIFY(form.rect().contains(pages->geometry()));
    // isHidden checks the widget's own flag. That matters for waveformChart, whose page is never
    // shown, so isVisibleTo would be false in both layouts.
    for (const char* name : {"frameGroup", "diagnosticGroup", "waveformChart"}) {
        QCOMPARE(!Find<QWidget>(QString::fromLatin1(name))->isHidden(),
                 diagnostic); // waveformChart: on the hidden page
    }
    for (const char* name : {"exitButton", "spareTextView", "filterChart", "filterGroup"}) {
        QWidget* widget = Find<QWidget>(QString::fromLatin1(name));
        QCOMPARE(widget->isVisibleTo(&form), diagnostic);
        if (!diagnostic) {
            // In the normal layout these widgets are hidden and also placed outside the window's
            // rectangle.
            QVERIFY(!form.rect().intersects(widget->geometry())); // beyond the client area as well
        }
    }
    // Before any frame is formed the send button is hidden in both layouts; formingAtStartValues
    // shows it appearing after forming.
    QCOMPARE(Find<QWidget>(QStringLiteral("sendButton"))->isVisibleTo(&form), false);
}

void MainWindowTest::hiddenPageNeverReached() {
    MainWindow& form = Start(QStringLiteral("vq"));
    form.show();
    form.activateWindow();
    // Keyboard events reach the tab widget only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* pages = Find<QTabWidget>(QStringLiteral("pages"));
    auto* hidden = Find<QWidget>(QStringLiteral("hiddenPage"));
    QVERIFY(!hidden->isVisible());
    pages->setFocus();
    QList<int> visited;
    // Twelve Ctrl+Tab presses over five tabs wrap around twice, so every visible page is visited.
    for (int n = 0; n < 12; ++n) {
        QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
        visited.append(pages->currentIndex());
        QVERIFY(!hidden->isVisible());
    }
    QVERIFY(visited.contains(4) && visited.contains(0)); // it does cycle through the visible pages
    for (int n = 0; n < 12; ++n) {
        QTest::keyClick(pages, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!hidden->isVisible());
    }

    // What a screen reader or an automation tool does: every tab that the accessibility tree lists of the tab
    // bar is activated by its default action ("press"); none shows the hidden page.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(pages->tabBar());
    QVERIFY(bar != nullptr);
    int tabs = 0;
    // The accessible children of the tab bar can include its scroll buttons; only PageTab children
    // count.
    for (int n = 0; n < bar->childCount(); ++n) {
        QAccessibleInterface* tab = bar->child(n);
        QVERIFY(tab != nullptr);
        if (tab->role() != QAccessible::PageTab) {
            continue; // the bar's scroll buttons
        }
        QVERIFY(tab->actionInterface() != nullptr);
        tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();
        // Page tabs are listed in order, so pressing the n-th one must select index n.
        QCOMPARE(pages->currentIndex(), tabs);
        QVERIFY2(!hidden->isVisible(), qPrintable(tab->text(QAccessible::Name)));
        ++tabs;
    }
    // Exactly five page tabs are listed, matching the five pages of the tab widget.
    QCOMPARE(tabs, 5);
    // Not a page of the tab widget at all, so nothing that works the tabs can show it.
    QCOMPARE(pages->count(), 5);
    QCOMPARE(pages->indexOf(hidden), -1);
    // Its named widgets still work for the code that uses them.
    const QList<SpinEdit*> fields = hidden->findChildren<SpinEdit*>();
    QVERIFY(!fields.isEmpty());
    for (SpinEdit* field : fields) {
        QCOMPARE(form.findChild<SpinEdit*>(field->objectName()), field);
    }
}

// Each row names which of help1.rtf to help3.rtf exist; the rest are absent.
void MainWindowTest::helpDocuments_data() {
    QTest::addColumn<QList<int>>("present");
    QTest::newRow("none") << QList<int>{};
    QTest::newRow("only help2.rtf") << QList<int>{2};
    QTest::newRow("all three") << QList<int>{1, 2, 3};
}

void MainWindowTest::helpDocuments() {
    QFETCH(QList<int>, present);
    for (const int n : present) {
        QFile file(QStringLiteral("help%1.rtf").arg(n));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Plain UTF-8 text rather than RTF; the view must show it unchanged.
        file.write(QStringLiteral("Справка %1").arg(n).toUtf8());
    }
    Start();
    // Missing help documents raise no message, only the fallback text in their views.
    QVERIFY(errors_.isEmpty());
    for (int n = 1; n <= 3; ++n) {
        auto* view = Find<QTextEdit>(QStringLiteral("helpView%1").arg(n));
        if (present.contains(n)) {
            QCOMPARE(OpenHelpPage(n)->toPlainText(), QStringLiteral("Справка %1").arg(n));
        } else {
            QCOMPARE(view->toPlainText(), Fallback(n));
            // The fallback line is red, 32 pixels high.
            QTextCursor cursor(view->document()->findBlockByNumber(1));
            cursor.movePosition(QTextCursor::NextCharacter);
            QCOMPARE(cursor.charFormat().foreground().color(), QColor(Qt::red));
            QCOMPARE(cursor.charFormat().font().pixelSize(), 32);
        }
    }
}

// Reading help1.rtf fails while help3.rtf is fine, so start-up must report one failure and carry
// on.
void MainWindowTest::unreadableHelpDocument() {
    // A directory by the name of the first document exists but cannot be read as a file, even by root.
    QVERIFY(QDir().mkdir(QStringLiteral("help1.rtf")));
    QFile help3(QStringLiteral("help3.rtf"));
    QVERIFY(help3.open(QIODevice::WriteOnly));
    help3.write("drei");
    help3.close();
    MainWindow& form = Start();
    // One message only: the failure for help1.rtf. The absent help2.rtf adds none.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_.first().contains(QDir::current().absoluteFilePath(QStringLiteral("help1.rtf"))),
             qPrintable(errors_.first()));
    // In Russian like every message of the window: what failed, the path, the reason.
    QVERIFY2(errors_.first().startsWith(QStringLiteral("Не удаётся прочитать файл\n")), qPrintable(errors_.first()));
    QCOMPARE(Find<QTextEdit>(QStringLiteral("helpView1"))->toPlainText(), Fallback(1));
    // The remaining start-up steps ran: the third document and the layout.
    QCOMPARE(form.size(), QSize(852, 540));
    QCOMPARE(OpenHelpPage(3)->toPlainText(), QStringLiteral("drei"));
}

// kind picks how help1.rtf is made. shape and kilobytes are used only when kind is "shape", and
// reason is the expected start of the refusal text.
void MainWindowTest::hostileHelpDocuments_data() {
    using velmar::test::HelpShape;
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("kilobytes");
    QTest::addColumn<QString>("reason"); // empty: the document is shown
    QTest::newRow("named pipe") << "fifo" << 0 << 0 << "это не обычный файл, а именованный канал (FIFO)";
    QTest::newRow("link to /dev/zero") << "zero" << 0 << 0 << "это не обычный файл, а устройство";
    QTest::newRow("20 MB file") << "large" << 0 << 0 << "файл больше 16 МБ";
    QTest::newRow("tall paragraph of lines") << "shape" << int(HelpShape::TallLines) << 1024 << QString();
    QTest::newRow("tall paragraph of pictures") << "shape" << int(HelpShape::TallPictures) << 512 << QString();
    QTest::newRow("2,200 pictures 4,000 pixels tall") << "shape" << int(HelpShape::TallPictures) << 360 << QString();
    QTest::newRow("large pictures") << "shape" << int(HelpShape::LargePictures) << 4096 << QString();
    QTest::newRow("4 MB table") << "shape" << int(HelpShape::Table) << 4096 << QString();
    QTest::newRow("megabyte of tiny runs") << "shape" << int(HelpShape::FormattedRuns) << 1024 << QString();
    // Past the height at which Qt's layout stalls (8,388,607 pixels): the rest is cut with a note.
    QTest::newRow("60,000 lines at 100 points") << "shape" << int(HelpShape::HugeLines) << 420 << QString();
    QTest::newRow("3 million lines of plain text") << "plain lines" << 0 << 0 << QString();
}

// Whatever help1.rtf is, the window appears and works: the reason for a refused file in the message, the
// document of an accepted one on its page, laid out to its end.
void MainWindowTest::hostileHelpDocuments() {
    QFETCH(QString, kind);
    QFETCH(int, shape);
    QFETCH(int, kilobytes);
    QFETCH(QString, reason);
    const std::string path = "help1.rtf";
    std::string document;
    if (kind == "fifo") {
        // A reader opening this pipe would wait for a writer, so it must be refused before it is
        // read.
        QCOMPARE(::mkfifo(path.c_str(), 0666), 0);
    } else if (kind == "zero") {
        // A link to an endless stream of zero bytes, refused as a device.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QStringLiteral("help1.rtf")));
    } else if (kind == "large") {
        QFile file(QStringLiteral("help1.rtf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 20 << 20 = 20,971,520 bytes, above the 16 MB limit named in the reason.
        QVERIFY(file.resize(20 << 20));
    } else if (kind == "plain lines") {
        QFile file(QStringLiteral("help1.rtf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 3,000,000 × 2 = 6,000,000 bytes, under the size limit, so these lines must be shown.
        file.write(QByteArray("a\n").repeated(3'000'000));
    } else {
        // kilobytes << 10 gives the byte size; for example, 1024 becomes 1,048,576 bytes.
        document = velmar::test::MakeHelpDocument(static_cast<velmar::test::HelpShape>(shape),
                                                  static_cast<std::size_t>(kilobytes) << 10);
        QFile file(QStringLiteral("help1.rtf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(document.data(), static_cast<qint64>(document.size()));
    }
    MainWindow& form = Start();
    form.show();
    // Waiting for exposure lets the window lay out before its pages are inspected.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (reason.isEmpty()) {
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
        QTextEdit* view = OpenHelpPage(1);
        QVERIFY(view->isVisible());
        QVERIFY(view->document()->characterCount() > 1000);
        QVERIFY(view->toPlainText() != Fallback(1));
        // The reader may jump to the end at once: the whole document lays out.
        QVERIFY(view->document()->size().height() > view->height());
    } else {
        QCOMPARE(errors_.size(), 1);
        // The message must be the fixed first line, then the absolute path, then anything.
        // section(u'\n', 2) is everything after the second newline, which is the reason, checked
        // on the next line.
        QCOMPARE(errors_.first(), QStringLiteral("Не удаётся прочитать файл\n%1\n")
                                          .arg(QDir::current().absoluteFilePath(QStringLiteral("help1.rtf"))) +
                                      errors_.first().section(u'\n', 2));
        QVERIFY2(errors_.first().section(u'\n', 2).startsWith(reason), qPrintable(errors_.first()));
        QCOMPARE(OpenHelpPage(1)->toPlainText(), Fallback(1));
    }
    // The window still answers: the panel forms a frame.
    Find<QPushButton>(QStringLiteral("formFrameButton"))->click();
    QCOMPARE(Find<QLabel>(QStringLiteral("statusText"))->text(), QStringLiteral(" *** нет ошибок ***"));
}

void MainWindowTest::startState() {
    Start(QStringLiteral("vq"));
    QCOMPARE(Find<QLabel>(QStringLiteral("statusText"))->text(), QString());
    for (const char* name : {"parameterListing", "checkCodeListing", "frameListing"}) {
        // Before any forming, all three listings hold the same placeholder text.
        QCOMPARE(Find<QPlainTextEdit>(QString::fromLatin1(name))->toPlainText(), QStringLiteral("Memo1"));
    }
    for (const velmar::ParameterInfo& parameter : velmar::kParameters) {
        auto* spin =
            Find<SpinEdit>(QLatin1String(kPanelFields[static_cast<std::size_t>(parameter.number - 1)].objectName));
        QCOMPARE(spin->Value(), parameter.startValue);
        QCOMPARE(spin->MinValue(), parameter.minValue);
        QCOMPARE(spin->MaxValue(), parameter.maxValue);
        QCOMPARE(spin->Increment(), parameter.increment);
        QVERIFY(spin->isEnabled());
        QVERIFY(!spin->accessibleName().isEmpty());
    }
    // Every field and button can be named by a screen reader.
    for (const SpinEdit* spin : form_->findChildren<SpinEdit*>()) {
        QVERIFY2(!spin->accessibleName().isEmpty(), qPrintable(spin->objectName()));
    }
    for (const QAbstractButton* button : form_->findChildren<QAbstractButton*>()) {
        QVERIFY2(!button->text().isEmpty() || !button->accessibleName().isEmpty(), qPrintable(button->objectName()));
    }
    // The exit button has no text check here, so its accessible name and tooltip carry its
    // meaning.
    QCOMPARE(Find<QPushButton>(QStringLiteral("exitButton"))->accessibleName(), QStringLiteral("выход"));
    QCOMPARE(Find<QPushButton>(QStringLiteral("exitButton"))->toolTip(), QStringLiteral("выход"));
}

void MainWindowTest::formingAtStartValues() {
    MainWindow& form = Start(QStringLiteral("vq"));
    Find<QPushButton>(QStringLiteral("formFrameButton"))->click();
    // The frameListing below is the same frame in decimal: 30 = 1E, 60 = 3C, 175 = AF, 228 = E4,
    // 140 = 8C.
    QCOMPARE(FrameHex(), QStringLiteral("01 02 05 01 1E 01 3C 3C 14 32 AF 14 1E 28 E4 8C"));
    // Forming a frame makes the send button visible in the diagnostic layout.
    QVERIFY(Find<QWidget>(QStringLiteral("sendButton"))->isVisibleTo(&form));
    QCOMPARE(Find<QLabel>(QStringLiteral("statusText"))->text(), QStringLiteral(" *** нет ошибок ***"));
    // The parameter listing names only parameters 2–5 and 8–11, each with its start value.
    QCOMPARE(
        Lines(Find<QPlainTextEdit>(QStringLiteral("parameterListing"))),
        (QStringList{" 2 -   5", " 3 -   1", " 4 -  30", " 5 -   1", " 8 -  20", " 9 -  50", "10 - 175", "11 -  20"}));
    QCOMPARE(Lines(Find<QPlainTextEdit>(QStringLiteral("frameListing"))),
             (QStringList{" 0    1", " 1    2", " 2    5", " 3    1", " 4   30", " 5    1", " 6   60", " 7   60",
                          " 8   20", " 9   50", "10  175", "11   20", "12   30", "13   40", "14  228", "15  140"}));
    // Fourteen check-code lines, numbered 0 to 13, in four-digit hex.
    QCOMPARE(Lines(Find<QPlainTextEdit>(QStringLiteral("checkCodeListing"))),
             (QStringList{" 0  F1D1", " 1  0E7C", " 2  CD6B", " 3  73C0", " 4  7D0B", " 5  B41B", " 6  0B80",
                          " 7  C6B4", " 8  5F3F", " 9  820B", "10  FECF", "11  9364", "12  2425", "13  E48C"}));
}

// Forming holds no state between clicks: a second click at the same values gives the same listings
// and frame.
void MainWindowTest::formingTwiceGivesTheSameListings() {
    Start();
    auto* button = Find<QPushButton>(QStringLiteral("formFrameButton"));
    button->click();
    QStringList first;
    for (const char* name : {"parameterListing", "checkCodeListing", "frameListing"}) {
        first << Find<QPlainTextEdit>(QString::fromLatin1(name))->toPlainText();
    }
    const QString frame = FrameHex();
    button->click();
    QStringList second;
    for (const char* name : {"parameterListing", "checkCodeListing", "frameListing"}) {
        second << Find<QPlainTextEdit>(QString::fromLatin1(name))->toPlainText();
    }
    QCOMPARE(second, first);
    QCOMPARE(FrameHex(), frame);
}

// All five gates start checked, and one click clears each.
void MainWindowTest::allGatesCleared() {
    Start();
    for (const char* name :
         {"transmitLimitCheck", "pauseCheck", "activityLimitCheck", "toneOpeningCheck", "patternOpeningCheck"}) {
        auto* box = Find<QCheckBox>(QString::fromLatin1(name));
        QVERIFY(box->isChecked());
        box->click();
    }
    Find<QPushButton>(QStringLiteral("formFrameButton"))->click();
    // Against the start frame, bytes 6, 7, 9, 10 and 11 become 00, and the last two bytes change
    // from E4 8C to 51 57.
    QCOMPARE(FrameHex(), QStringLiteral("01 02 05 01 1E 01 00 00 14 00 00 00 1E 28 51 57"));
    const QStringList listing = Lines(Find<QPlainTextEdit>(QStringLiteral("parameterListing")));
    // mid(4) skips the first four listing lines. Parameter 8 keeps 20, while 9, 10 and 11 drop to
    // 0.
    QCOMPARE(listing.mid(4), (QStringList{" 8 -  20", " 9 -   0", "10 -   0", "11 -   0"}));
}

void MainWindowTest::gatesEnableTheirSpinEdits() {
    Start();
    const QList<QPair<QString, QList<int>>> gates{{"transmitLimitCheck", {5}},
                                                  {"pauseCheck", {6, 7}},
                                                  {"activityLimitCheck", {8}},
                                                  {"toneOpeningCheck", {9}},
                                                  {"patternOpeningCheck", {10, 11, 12}}};
    // Clearing one gate disables exactly its listed fields among parameters 1–12 and no others.
    // Checking it again enables them again.
    for (const auto& [box, edits] : gates) {
        Find<QCheckBox>(box)->click();
        for (int n = 1; n <= 12; ++n) {
            auto* spin = Find<SpinEdit>(QLatin1String(kPanelFields[static_cast<std::size_t>(n - 1)].objectName));
            QCOMPARE(spin->isEnabled(), !edits.contains(n));
        }
        Find<QCheckBox>(box)->click();
        for (const int n : edits) {
            QVERIFY(
                Find<SpinEdit>(QLatin1String(kPanelFields[static_cast<std::size_t>(n - 1)].objectName))->isEnabled());
        }
    }
    // Toggling the gates leaves the fields' values as they were.
    QCOMPARE(Find<SpinEdit>(QStringLiteral("pauseExitTimeEdit"))->Value(), 20);
}

void MainWindowTest::typedValueClampedWhenTheButtonTakesTheFocus() {
    MainWindow& form = Start();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Find<QTabWidget>(QStringLiteral("pages"))->setCurrentIndex(1);
    auto* spin = Find<SpinEdit>(QStringLiteral("openingToneEdit"));
    // Numbers beyond 32 bits are out of range like any other.
    for (const QString& typed : {QStringLiteral("3000"), QStringLiteral("2147483648"), QStringLiteral("99999999999")}) {
        spin->setValue(1750);
        spin->setFocus();
        // Selecting the whole text makes the typed digits replace the value instead of adding to
        // it.
        spin->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(spin, typed);
        QCOMPARE(spin->text(), typed);
        // A real mouse click moves focus to the button. That clamps the typed text to the maximum,
        // 1900, before the frame is formed.
        QTest::mouseClick(Find<QPushButton>(QStringLiteral("formFrameButton")), Qt::LeftButton);
        QCOMPARE(spin->text(), QStringLiteral("1900"));
        // Byte 10 holds the tone divided by 10: 1900 gives 190, just as the start value 1750 gives
        // 175 in the start frame.
        QCOMPARE(state_->transmitArray[10], 190);
        QCOMPARE(Find<QLabel>(QStringLiteral("statusText"))->text(), QStringLiteral(" *** нет ошибок ***"));
    }
}

void MainWindowTest::emptiedFieldFormsMinValue() {
    MainWindow& form = Start();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Find<QTabWidget>(QStringLiteral("pages"))->setCurrentIndex(1);
    auto* spin = Find<SpinEdit>(QStringLiteral("transmitOffDelayEdit"));
    spin->setFocus();
    spin->findChild<QLineEdit*>()->selectAll();
    // Delete on the selected text leaves the field empty.
    QTest::keyClick(spin, Qt::Key_Delete);
    QTest::mouseClick(Find<QPushButton>(QStringLiteral("formFrameButton")), Qt::LeftButton);
    // The field stays empty, and byte 4, 30 at start, is formed as 0.
    QCOMPARE(spin->text(), QString());
    QCOMPARE(state_->transmitArray[4], 0);
}

void MainWindowTest::arrayDumpBeforeAndAfterForming() {
    Start(QStringLiteral("vq"));
    auto* memo = Find<QPlainTextEdit>(QStringLiteral("parameterListing"));
    Find<QPushButton>(QStringLiteral("arrayDumpButton"))->click();
    QStringList before = Lines(memo);
    // The dump lists 21 array bytes, one per line, both before and after forming.
    QCOMPARE(before.size(), 21);
    // Before forming, bytes 12–16 already hold values of their own.
    QCOMPARE(before.mid(12, 5), (QStringList{" 12  00", " 13  00", " 14  EE", " 15  FF", " 16  00"}));
    Find<QPushButton>(QStringLiteral("formFrameButton"))->click();
    Find<QPushButton>(QStringLiteral("arrayDumpButton"))->click();
    const QStringList after = Lines(memo);
    QCOMPARE(after.size(), 21);
    // After forming, bytes 0–15 are the formed frame and bytes 16–20 are zero.
    QCOMPARE(after.mid(0, 16),
             (QStringList{"  0  01", "  1  02", "  2  05", "  3  01", "  4  1E", "  5  01", "  6  3C", "  7  3C",
                          "  8  14", "  9  32", " 10  AF", " 11  14", " 12  1E", " 13  28", " 14  E4", " 15  8C"}));
    QCOMPARE(after.mid(16), (QStringList{" 16  00", " 17  00", " 18  00", " 19  00", " 20  00"}));
}

void MainWindowTest::exitButtonEndsTheProgram() {
    MainWindow& form = Start(QStringLiteral("vq"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The click lands at (80, 500) inside the exit button, which the diagnostic layout shows.
    QTest::mouseClick(Find<QPushButton>(QStringLiteral("exitButton")), Qt::LeftButton, {}, QPoint(80, 500));
    QVERIFY(!form.isVisible());
}

void MainWindowTest::filterCoefficientFollowsItsField() {
    Start(QStringLiteral("vq"));
    // The coefficient is the field value divided by 100: 20 gives 0.2 and 100 gives 1.0.
    QCOMPARE(state_->synthesizer.FilterCoefficient(), 0.2); // the shown 2 is not applied at start
    auto* coefficient = Find<SpinEdit>(QStringLiteral("filterCoefficientEdit"));
    coefficient->setValue(20);
    QCOMPARE(state_->synthesizer.FilterCoefficient(), 0.2);
    coefficient->setValue(100);
    QCOMPARE(state_->synthesizer.FilterCoefficient(), 1.0);
    // Clearing the field's text makes the coefficient 0.0.
    coefficient->findChild<QLineEdit*>()->clear();
    QCOMPARE(state_->synthesizer.FilterCoefficient(), 0.0);
}

void MainWindowTest::titlePage() {
    Start();
    const QPixmap picture = Find<QLabel>(QStringLiteral("titlePicture"))->pixmap();
    // The title picture is 825×315 pixels. Each tab has an icon, and tab 0 shows only its icon.
    QCOMPARE(picture.size(), QSize(825, 315));
    auto* pages = Find<QTabWidget>(QStringLiteral("pages"));
    for (int tab = 0; tab < pages->count(); ++tab) {
        QVERIFY(!pages->tabIcon(tab).isNull());
    }
    QCOMPARE(pages->tabText(0), QString());
    QCOMPARE(pages->tabText(1), QStringLiteral("Программатор"));
    const QFont title = Find<QWidget>(QStringLiteral("titleCaption"))->font();
    QCOMPARE(title.family(), QStringLiteral("Liberation Sans Narrow"));
    QCOMPARE(title.pixelSize(), 37);
    // The frame listing uses a fixed-pitch font, so its columns line up.
    QVERIFY(QFontInfo(Find<QWidget>(QStringLiteral("frameListing"))->font()).fixedPitch());
}

// The raw pixels in the resources against the SVG sources drawn here: catches a stale build step and a wrong
// pixel format, row length or byte order in reading them.
void MainWindowTest::picturesDrawnAtBuildTimeMatchTheirSvg() {
    Start();
    QImage expected(kTitlePictureSize, kTitlePictureFormat);
    // The white fill lies under any transparent parts of the SVG, so the expected image has no
    // alpha left to differ on.
    expected.fill(Qt::white);
    {
        QSvgRenderer renderer(QStringLiteral(VELMAR_APP_RESOURCES "/title.svg"));
        QVERIFY(renderer.isValid());
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        // The SVG is drawn at the title picture's full size, so the two images compare pixel for
        // pixel.
        renderer.render(&painter, QRectF(QPointF(0, 0), kTitlePictureSize));
    }
    QCOMPARE(Find<QLabel>(QStringLiteral("titlePicture"))->pixmap().toImage().convertToFormat(kTitlePictureFormat),
             expected);

    const QIcon svgIcon(QStringLiteral(VELMAR_APP_RESOURCES "/velmar-programmer.svg"));
    const QIcon windowIcon = QApplication::windowIcon();
    // The window icon has exactly one size per entry in kWindowIconSizes. Each size is checked
    // against the SVG icon drawn at that size.
    QCOMPARE(windowIcon.availableSizes().size(), static_cast<qsizetype>(kWindowIconSizes.size()));
    for (const int size : kWindowIconSizes) {
        QCOMPARE(windowIcon.pixmap(QSize(size, size)).toImage().convertToFormat(kWindowIconFormat),
                 svgIcon.pixmap(QSize(size, size)).toImage().convertToFormat(kWindowIconFormat));
    }
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
