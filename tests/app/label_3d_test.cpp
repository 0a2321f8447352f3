// Label3D painting, checked pixel by pixel against the plain caption drawn with the expected flags.
#include "label_3d.hpp"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTest>

namespace {

// Each role gets its own colour, so every pixel's colour shows which copy of the caption painted
// it, or that none did.
const QColor kBackground(128, 128, 128);
const QColor kHighlight(0, 255, 0);
const QColor kShadow(0, 0, 255);
const QColor kFontColour(255, 0, 0);
const QColor kGrayText(255, 255, 0);
// The image is filled with this before the label renders, so it shows through wherever a
// transparent label paints no background.
const QColor kUnderneath(10, 20, 30); // what lies under a transparent label

QFont CaptionFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias); // exact pixels: every pixel is ink or not
    return font;
}

struct Case {
    Label3D::Label3DStyle style = Label3D::lsRaised;
    int glub = 1;
    bool enabled = true;
    bool transparent = false;
    bool showAccelChar = true;
    Qt::Alignment alignment = Qt::AlignLeft;
    QString caption = QStringLiteral("Россия &2012");
    QSize size{160, 60};
};

// The plain caption as one draw with the flags the label must use: its alignment, top, word break, tabs,
// mnemonic unless switched off.
QImage Mask(const Case& c) {
    // White paper with black ink, so `ink` in `painting` only has to test for black.
    QImage mask(c.size, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter painter(&mask);
    painter.setFont(CaptionFont());
    painter.setPen(Qt::black);
    int flags = int(c.alignment) | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    if (c.showAccelChar) {
        flags |= Qt::TextShowMnemonic;
    }
    painter.drawText(QRect(QPoint(0, 0), c.size), flags, c.caption);
    return mask;
}

QImage Render(const Case& c) {
    Label3D label;
    label.resize(c.size);
    label.setText(c.caption);
    label.setFont(CaptionFont());
    label.setAlignment(c.alignment);
    label.setStyle(c.style);
    label.setGlub(c.glub);
    label.setTransparent(c.transparent);
    label.setShowAccelChar(c.showAccelChar);
    label.setEnabled(c.enabled);
    label.setWordWrap(false); // the caption is broken at word boundaries all the same
    QPalette palette = label.palette();
    // The same colours go into all three groups, so the label looks the same whether it is active,
    // inactive or disabled, apart from the grey text used when disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, kBackground);
        palette.setColor(group, QPalette::Light, kHighlight);
        palette.setColor(group, QPalette::Dark, kShadow);
        palette.setColor(group, QPalette::WindowText, kFontColour);
    }
    palette.setColor(QPalette::Disabled, QPalette::Text, kGrayText);
    label.setPalette(palette);
    QImage image(c.size, QImage::Format_RGB32);
    image.fill(kUnderneath);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// Needed before `QTest::addColumn<Case>` can carry the struct through the test data.
Q_DECLARE_METATYPE(Case)

class Label3DTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void painting_data();
    void painting();
    void defaults();
};

void Label3DTest::defaults() {
    const Label3D label;
    QCOMPARE(label.Style(), Label3D::lsLowered);
    QCOMPARE(label.Glub(), 1);
    // The style must also be readable as a Qt property, through the meta-object, as the same
    // value.
    QCOMPARE(label.property("Style").toInt(), int(Label3D::lsLowered));
}

void Label3DTest::painting_data() {
    QTest::addColumn<Case>("c");
    // The `Case` fields fill in order: style, depth, enabled, transparent, mnemonic, alignment,
    // caption, size; unnamed fields keep their defaults.
    QTest::newRow("raised, depth 1") << Case{};
    QTest::newRow("lowered, depth 2") << Case{Label3D::lsLowered, 2};
    QTest::newRow("normal, depth 3: light on both sides") << Case{Label3D::lsNormal, 3};
    QTest::newRow("depth 0: only the top copy") << Case{Label3D::lsRaised, 0};
    QTest::newRow("depth 4") << Case{Label3D::lsRaised, 4};
    QTest::newRow("disabled: one grey copy") << Case{Label3D::lsRaised, 2, false};
    QTest::newRow("transparent: relief without background") << Case{Label3D::lsRaised, 2, true, true};
    // With the mnemonic off, the mask draws the '&' as a plain character, so the label must show
    // it too.
    QTest::newRow("accelerator shown as '&'") << Case{Label3D::lsRaised, 1, true, false, false};
    QTest::newRow("right aligned, every copy in its own rectangle")
        << Case{Label3D::lsLowered, 2, true, false, true, Qt::AlignRight};
    QTest::newRow("centred") << Case{Label3D::lsRaised, 2, true, false, true, Qt::AlignHCenter};
    QTest::newRow("broken at word boundaries")
        << Case{Label3D::lsRaised, 1, true, false, true, Qt::AlignLeft, QStringLiteral("Схема программирования"),
                QSize(90, 70)};
    QTest::newRow("tab expanded") << Case{Label3D::lsRaised,     1, true, false, true, Qt::AlignLeft,
                                          QStringLiteral("a\tb")};
}

void Label3DTest::painting() {
    QFETCH(Case, c);
    const QImage mask = Mask(c);
    const QImage image = Render(c);
    // Points outside the mask count as no ink, so the shifted tests below are safe at the image's
    // edges.
    const auto ink = [&](int x, int y) { return mask.rect().contains(x, y) && mask.pixelColor(x, y) == Qt::black; };
    // Raised is light up-left and dark down-right, lowered the other way round. Normal is neither,
    // so both sides get the highlight.
    const QColor upLeft = c.style == Label3D::lsLowered ? kShadow : kHighlight;
    const QColor downRight = c.style == Label3D::lsRaised ? kShadow : kHighlight;
    const QColor background = c.transparent ? kUnderneath : kBackground;
    const int g = c.glub;
    QHash<QRgb, int> seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The top copy wins over the copy shifted down-right by g, which wins over the one
            // shifted up-left. With g = 2 and ink only at (10, 10), pixel (12, 12) is expected as
            // `downRight` and (8, 8) as `upLeft`. With g = 0 the shifted tests repeat the first
            // one and never match.
            QColor expected = background;
            if (!c.enabled) {
                // A disabled label has no relief, only the grey caption on the background.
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
                // Stops at the first wrong pixel and names its position and both colours.
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(actual.name(), expected.name())));
            }
            ++seen[actual.rgb()];
        }
    }
    // The picture is not empty: the top copy shows, and with depth the relief copies too.
    QVERIFY(seen.value(c.enabled ? kFontColour.rgb() : kGrayText.rgb()) > 20);
    if (c.enabled && g > 0) {
        QVERIFY(seen.value(downRight.rgb()) > 10);
        QVERIFY(seen.value(upLeft.rgb()) > 10);
    }
}

QTEST_MAIN(Label3DTest)
#include "label_3d_test.moc"
