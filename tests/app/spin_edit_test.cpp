// SpinEdit: free typing, MinValue for text that is no whole number, clamping on focus loss, stepping, signals.
#include "spin_edit.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Qt Test fixture: every private slot is run as a test, and init and cleanup wrap each one, so
// every test gets a new window, spin edit and button, with no focus or value left over from the
// previous test.
class SpinEditTest : public QObject {
    Q_OBJECT

private slots:
    // Sets the default locale to C once for the whole run, so that the typed and expected texts do
    // not depend on the machine's locale settings.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init();
    // Destroying the window also destroys spin_ and button_, which are its children. The two
    // pointers then dangle until the next init assigns them again.
    void cleanup() { window_.reset(); }

    void typedText_data();
    void typedText();
    void focusLoss_data();
    void focusLoss();
    void stepping_data();
    void stepping();
    void arrowButtonsStepWithinRange();
    void changeSignalOnEveryKeystroke();
    void refusedKeysLeaveTheText();
    void pastedGarbageReadsAsMinValue();
    void disabledStillDeliversItsValue();
    void arrowsOnlyWhenTheEditorIsDisabled();

private:
    // A spin edit with the given range beside a button that takes the focus.
    void Make(int minValue, int maxValue, int increment, int value);
    // Replaces whatever the spin edit shows with text, typed one key at a time while the spin edit
    // has focus.
    void TypeOver(const QString& text);

    // Owns the window. spin_ and button_ are plain pointers to widgets that the window owns.
    std::unique_ptr<QWidget> window_;
    SpinEdit* spin_ = nullptr;
    QPushButton* button_ = nullptr;
};

// The window is shown and activated so that setFocus and the simulated key and mouse events reach
// its widgets. If the window never becomes active, QVERIFY fails the test here.
void SpinEditTest::init() {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    spin_ = new SpinEdit(window_.get());
    button_ = new QPushButton(QStringLiteral("сформировать"), window_.get());
    layout->addWidget(spin_);
    layout->addWidget(button_);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

// The range and increment are set before the value.
void SpinEditTest::Make(int minValue, int maxValue, int increment, int value) {
    spin_->setMinValue(minValue);
    spin_->setMaxValue(maxValue);
    spin_->setIncrement(increment);
    spin_->setValue(value);
}

// Selecting all in the inner QLineEdit and pressing Backspace leaves the text empty before typing
// starts. With an empty text argument the spin edit therefore stays empty.
void SpinEditTest::TypeOver(const QString& text) {
    spin_->setFocus();
    spin_->findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(spin_, Qt::Key_Backspace);
    QTest::keyClicks(spin_, text);
}

// These rows are read while the spin edit still has focus, in the range 5..255. The text stays
// exactly as typed. Value gives any whole number that fits in 32 bits, even one outside the range,
// for example 3000 rather than 255. For anything else it gives MinValue: "-", "", 2147483648 and a
// 20-digit number all give 5.
void SpinEditTest::typedText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    // Range 5..255 as maximumTransmitTimeEdit.
    QTest::newRow("in range") << "77" << 77;
    QTest::newRow("above the range, kept while typing") << "3000" << 3000;
    QTest::newRow("negative") << "-7" << -7;
    QTest::newRow("sign alone") << "-" << 5;
    QTest::newRow("empty") << "" << 5;
    QTest::newRow("largest 32-bit") << "2147483647" << 2147483647;
    QTest::newRow("32-bit overflow") << "2147483648" << 5;
    QTest::newRow("far too long") << "99999999999999999999" << 5;
}

// The start value 60 is overwritten by TypeOver. Both checks run before focus leaves the spin
// edit.
void SpinEditTest::typedText() {
    QFETCH(QString, typed);
    QFETCH(int, value);
    Make(5, 255, 2, 60);
    TypeOver(typed);
    QCOMPARE(spin_->text(), typed);
    QCOMPARE(spin_->Value(), value);
}

// These rows are read after focus has left, in the range 300..1900. A number outside the range is
// clamped to the nearer bound, and a number too long for 32 bits is clamped by its sign: "+999…"
// goes to 1900 and "-999…" goes to 300. An empty text or a lone "-" keeps its text, while Value
// reports MinValue 300.
void SpinEditTest::focusLoss_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("value");
    // Range 300..1900 as openingToneEdit.
    QTest::newRow("above: upper bound") << "3000"
                                        << "1900" << 1900;
    QTest::newRow("below: lower bound") << "12"
                                        << "300" << 300;
    QTest::newRow("negative: lower bound") << "-5"
                                           << "300" << 300;
    QTest::newRow("in range: unchanged") << "1755"
                                         << "1755" << 1755;
    QTest::newRow("empty: stays empty") << ""
                                        << "" << 300;
    // A whole number beyond 32 bits is out of range like any other.
    QTest::newRow("32-bit overflow: upper bound") << "2147483648"
                                                  << "1900" << 1900;
    QTest::newRow("eleven digits: upper bound") << "99999999999"
                                                << "1900" << 1900;
    QTest::newRow("twenty digits with a plus: upper bound") << "+99999999999999999999"
                                                            << "1900" << 1900;
    QTest::newRow("negative overflow: lower bound") << "-99999999999"
                                                    << "300" << 300;
    QTest::newRow("sign alone: stays") << "-"
                                       << "-" << 300;
}

// The two hasFocus checks confirm that the click on the button really took the focus away. Only
// then does the comparison test the state after focus loss.
void SpinEditTest::focusLoss() {
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QFETCH(int, value);
    Make(300, 1900, 50, 1750);
    TypeOver(typed);
    QVERIFY(spin_->hasFocus());
    QTest::mouseClick(button_, Qt::LeftButton);
    QVERIFY(!spin_->hasFocus());
    QCOMPARE(spin_->text(), after);
    QCOMPARE(spin_->Value(), value);
}

// values lists the expected Value after each key press in turn. Steps stop at the bound without
// wrapping, and the last step may be shorter: from 6 going down by 2 the next value is 5, not 4,
// and after that it stays at 5. Text outside the range steps from the clamped bound, so 3000 going
// up gives 1900. Empty text steps from MinValue, so 300 + 50 = 350.
void SpinEditTest::stepping_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("increment");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<int>>("values");
    QTest::newRow("openingToneEdit up from 1750")
        << 300 << 1900 << 50 << "1750" << int(Qt::Key_Up) << QList<int>{1800, 1850, 1900, 1900};
    QTest::newRow("maximumTransmitTimeEdit down from 60 to the bound")
        << 5 << 255 << 2 << "60" << int(Qt::Key_Down)
        << QList<int>{58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30,
                      28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8,  6,  5,  5};
    QTest::newRow("typed above the range, up") << 300 << 1900 << 50 << "3000" << int(Qt::Key_Up) << QList<int>{1900};
    QTest::newRow("empty, up from MinValue") << 300 << 1900 << 50 << "" << int(Qt::Key_Up) << QList<int>{350};
    QTest::newRow("largest 32-bit, up") << 0 << 255 << 1 << "2147483647" << int(Qt::Key_Up) << QList<int>{255};
    QTest::newRow("negative range -100..100")
        << -100 << 100 << 1 << "-99" << int(Qt::Key_Down) << QList<int>{-100, -100};
}

// After each press, the shown text must also equal the decimal form of Value.
void SpinEditTest::stepping() {
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, increment);
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QList<int>, values);
    Make(minValue, maxValue, increment, minValue);
    TypeOver(start);
    for (const int expected : values) {
        QTest::keyClick(spin_, static_cast<Qt::Key>(key));
        QCOMPARE(spin_->Value(), expected);
        QCOMPARE(spin_->text(), QString::number(expected));
    }
}

// Clicks 4 pixels in from the right edge, near the top and near the bottom, land on the style's up
// and down buttons. From 1850 a step of 50 reaches 1900, stays there, and then steps back down.
void SpinEditTest::arrowButtonsStepWithinRange() {
    Make(300, 1900, 50, 1850);
    const QPoint up(spin_->width() - 4, 4);
    const QPoint down(spin_->width() - 4, spin_->height() - 4);
    QTest::mouseClick(spin_, Qt::LeftButton, {}, up);
    QCOMPARE(spin_->Value(), 1900);
    QTest::mouseClick(spin_, Qt::LeftButton, {}, up);
    QCOMPARE(spin_->Value(), 1900);
    QTest::mouseClick(spin_, Qt::LeftButton, {}, down);
    QCOMPARE(spin_->Value(), 1850);
}

// The spy is attached after selectAll, so only edits are counted: Backspace, "1" and "2" give
// three signals. Up gives a fourth and steps 12 by 2 to 14, inside the range 2..25.
void SpinEditTest::changeSignalOnEveryKeystroke() {
    Make(2, 25, 2, 2);
    spin_->setFocus();
    spin_->findChild<QLineEdit*>()->selectAll();
    QSignalSpy changes(spin_, &SpinEdit::Change);
    QTest::keyClick(spin_, Qt::Key_Backspace);
    QTest::keyClicks(spin_, QStringLiteral("12"));
    QCOMPARE(changes.count(), 3); // empty, "1", "12"
    QTest::keyClick(spin_, Qt::Key_Up);
    QCOMPARE(changes.count(), 4);
    QCOMPARE(spin_->Value(), 14);
}

// Letters, the dot, the comma and the space are refused, and the digits around them are kept.
void SpinEditTest::refusedKeysLeaveTheText() {
    Make(0, 255, 1, 30);
    TypeOver(QStringLiteral("1a2.b,3 "));
    QCOMPARE(spin_->text(), QStringLiteral("123"));
}

// Pasting is not filtered per key, so a non-numeric line followed by a line holding a number stays
// in the text. Value reads it as MinValue 1, both while focused and after focus loss.
void SpinEditTest::pastedGarbageReadsAsMinValue() {
    Make(1, 64, 1, 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("зачем?\n42"));
    spin_->setFocus();
    spin_->findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(spin_, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(spin_->text().startsWith(QStringLiteral("зачем?")));
    QCOMPARE(spin_->Value(), 1);
    QTest::mouseClick(button_, Qt::LeftButton);
    QCOMPARE(spin_->Value(), 1);
}

// Value does not change when the widget is disabled or re-enabled.
void SpinEditTest::disabledStillDeliversItsValue() {
    Make(5, 255, 2, 20);
    spin_->setEnabled(false);
    QCOMPARE(spin_->Value(), 20);
    spin_->setEnabled(true);
    QCOMPARE(spin_->Value(), 20);
}

// With the editor disabled, a typed digit leaves the text at "0", yet the Up key still steps to 1.
void SpinEditTest::arrowsOnlyWhenTheEditorIsDisabled() {
    Make(0, 60, 1, 0);
    spin_->setEditorEnabled(false);
    spin_->setFocus();
    QTest::keyClicks(spin_, QStringLiteral("7"));
    QCOMPARE(spin_->text(), QStringLiteral("0"));
    QTest::keyClick(spin_, Qt::Key_Up);
    QCOMPARE(spin_->Value(), 1);
}

QTEST_MAIN(SpinEditTest)
#include "spin_edit_test.moc"
