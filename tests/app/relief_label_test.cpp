// ReliefLabel painting, checked pixel by pixel against the plain caption drawn with the expected flags.
#include "relief_label.hpp"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTest>

namespace {

// Each role gets its own colour, so a pixel's colour alone tells whether the face, a relief copy,
// the background or what lies beneath painted it.
const QColor kBackground(128, 128, 128);
const QColor kHighlight(0, 255, 0);
const QColor kShadow(0, 0, 255);
const QColor kFontColour(255, 0, 0);
const QColor kGrayText(255, 255, 0);
const QColor kUnderneath(10, 20, 30); // what lies under a transparent label

// Mask and Render both use this font, so the ink in the mask lines up pixel for pixel with the
// label's face.
QFont CaptionFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias); // exact pixels: every pixel is ink or not
    return font;
}

// Rows in painting_data set the leading fields in declaration order and leave the rest at these
// defaults: raised, depth 1, enabled, opaque, mnemonic shown, left aligned.
struct Case {
    ReliefLabel::Relief relief = ReliefLabel::Raised;
    int depth = 1;
    bool enabled = true;
    bool transparent = false;
    bool showsMnemonic = true;
    Qt::Alignment alignment = Qt::AlignLeft;
    QString caption = QStringLiteral("Россия &2012");
    QSize size{160, 60};
};

// The plain caption as one draw with the flags the label must use: its alignment, top, word break, tabs,
// mnemonic unless switched off.
QImage Mask(const Case& c) {
    QImage mask(c.size, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter painter(&mask);
    painter.setFont(CaptionFont());
    painter.setPen(Qt::black);
    // Alignment is combined with top, word wrap and expanded tabs, so the "broken" and "tab" rows
    // only match if the label draws with the same flags.
    int flags = int(c.alignment) | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    if (c.showsMnemonic) {
        flags |= Qt::TextShowMnemonic;
    }
    painter.drawText(QRect(QPoint(0, 0), c.size), flags, c.caption);
    return mask;
}

// The image is filled with kUnderneath before rendering, so a transparent label shows it wherever
// the label paints nothing.
QImage Render(const Case& c) {
    ReliefLabel label;
    label.resize(c.size);
    label.setText(c.caption);
    label.setFont(CaptionFont());
    label.setAlignment(c.alignment);
    label.setRelief(c.relief);
    label.setDepth(c.depth);
    label.setTransparent(c.transparent);
    label.setShowsMnemonic(c.showsMnemonic);
    label.setEnabled(c.enabled);
    label.setWordWrap(false); // the caption is broken at word boundaries all the same
    QPalette palette = label.palette();
    // Every colour group gets the same colours, so the result does not depend on whether the
    // widget counts as active.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, kBackground);
        palette.setColor(group, QPalette::Light, kHighlight);
        palette.setColor(group, QPalette::Dark, kShadow);
        palette.setColor(group, QPalette::WindowText, kFontColour);
    }
    // Only the disabled group gets a grey text colour; the disabled row expects its single copy in
    // kGrayText.
    palette.setColor(QPalette::Disabled, QPalette::Text, kGrayText);
    label.setPalette(palette);
    QImage image(c.size, QImage::Format_RGB32);
    image.fill(kUnderneath);
    // Without DrawWindowBackground, Qt does not fill the background, so any kBackground in the
    // image comes from the label's own painting.
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// QTest::addColumn<Case> needs Case registered as a metatype.
Q_DECLARE_METATYPE(Case)

class ReliefLabelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void painting_data();
    void painting();
    void defaults();
};

// A fresh label is Sunken, unlike Case's Raised default, and the "relief" property reads the same
// value through the meta-object.
void ReliefLabelTest::defaults() {
    const ReliefLabel label;
    QCOMPARE(label.relief(), ReliefLabel::Sunken);
    QCOMPARE(label.depth(), 1);
    QCOMPARE(label.property("relief").toInt(), int(ReliefLabel::Sunken));
}

void ReliefLabelTest::painting_data() {
    QTest::addColumn<Case>("c");
    QTest::newRow("raised, depth 1") << Case{};
    QTest::newRow("lowered, depth 2") << Case{ReliefLabel::Sunken, 2};
    QTest::newRow("normal, depth 3: light on both sides") << Case{ReliefLabel::Flat, 3};
    QTest::newRow("depth 0: only the top copy") << Case{ReliefLabel::Raised, 0};
    QTest::newRow("depth 4") << Case{ReliefLabel::Raised, 4};
    QTest::newRow("disabled: one grey copy") << Case{ReliefLabel::Raised, 2, false};
    QTest::newRow("transparent: relief without background") << Case{ReliefLabel::Raised, 2, true, true};
    QTest::newRow("accelerator shown as '&'") << Case{ReliefLabel::Raised, 1, true, false, false};
    QTest::newRow("right aligned, every copy in its own rectangle")
        << Case{ReliefLabel::Sunken, 2, true, false, true, Qt::AlignRight};
    QTest::newRow("centred") << Case{ReliefLabel::Raised, 2, true, false, true, Qt::AlignHCenter};
    QTest::newRow("broken at word boundaries")
        << Case{ReliefLabel::Raised, 1, true, false, true, Qt::AlignLeft, QStringLiteral("Схема программирования"),
                QSize(90, 70)};
    QTest::newRow("tab expanded") << Case{ReliefLabel::Raised,   1, true, false, true, Qt::AlignLeft,
                                          QStringLiteral("a\tb")};
}

void ReliefLabelTest::painting() {
    QFETCH(Case, c);
    const QImage mask = Mask(c);
    const QImage image = Render(c);
    // Points outside the mask count as no ink, so the shifted lookups below need no bounds checks
    // at the edges.
    const auto ink = [&](int x, int y) { return mask.rect().contains(x, y) && mask.pixelColor(x, y) == Qt::black; };
    const QColor upLeft = c.relief == ReliefLabel::Sunken ? kShadow : kHighlight;
    // Flat gives kHighlight on both sides; Raised and Sunken swap highlight and shadow.
    const QColor downRight = c.relief == ReliefLabel::Raised ? kShadow : kHighlight;
    const QColor background = c.transparent ? kUnderneath : kBackground;
    // The face wins over the relief copies, and the lower-right copy over the upper-left. With
    // depth 2, a blank pixel at (12, 12) whose (10, 10) is ink expects downRight. With depth 0 the
    // shifted checks repeat the face check, so only the face shows.
    const int g = c.depth;
    QHash<QRgb, int> seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor expected = background;
            if (!c.enabled) {
                expected = ink(x, y) ? kGrayText : background;
            } else if (ink(x, y)) {
                expected = kFontColour;
            } else if (ink(x - g, y - g)) {
                expected = downRight;
            } else if (ink(x + g, y + g)) {
                expected = upLeft;
            }
            const QColor actual = image.pixelColor(x, y);
            if (actual != expected) {
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(actual.name(), expected.name())));
            }
            // Counts each colour so the checks below can tell a real picture from an
            // all-background image, which would also pass if the mask had no ink.
            ++seen[actual.rgb()];
        }
    }
    // The picture is not empty: the top copy shows, and with depth the relief copies too.
    QVERIFY(seen.value(c.enabled ? kFontColour.rgb() : kGrayText.rgb()) > 20);
    // Relief copies exist only when enabled and with a nonzero depth.
    if (c.enabled && g > 0) {
        QVERIFY(seen.value(downRight.rgb()) > 10);
        QVERIFY(seen.value(upLeft.rgb()) > 10);
    }
}

QTEST_MAIN(ReliefLabelTest)
#include "relief_label_test.moc"
