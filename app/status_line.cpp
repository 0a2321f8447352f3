// The status line's text, tooltip and colour.
#include "status_line.hpp"

#include <QColor>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>

namespace {

const QColor kFailureColour(192, 0, 0);

} // namespace

// content_ keeps the whole text for Shown(). The width leaves room for both margins plus 4 pixels.
// The tooltip is cleared when the text fits. The palette is only replaced when the colour actually
// changes.
void StatusLine::Show(const QString& text, bool failure) {
    content_ = {text, failure};
    const int width = label_.contentsRect().width() - 2 * label_.margin() - 4;
    const QString shown = QFontMetrics(label_.font()).elidedText(text, Qt::ElideRight, width);
    label_.setText(shown);
    label_.setToolTip(shown == text ? QString() : text);
    QPalette palette = label_.palette();
    const QColor colour = failure ? kFailureColour : QPalette().color(QPalette::WindowText);
    if (palette.color(QPalette::WindowText) != colour) {
        palette.setColor(QPalette::WindowText, colour);
        label_.setPalette(palette);
    }
}
