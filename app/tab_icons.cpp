// TabIcons drawn at start-up: plain coloured squares and discs need no image files.
#include "tab_icons.hpp"

#include <QPainter>
#include <QPixmap>

namespace {

// The pixmap is 16 x 16 and transparent. The outline is the fill colour darkened by the factor
// 160. Only the disc is antialiased, drawn on half-pixel coordinates so its edge is smooth, while
// the square keeps sharp edges.
QIcon Swatch(const QColor& colour, bool disc) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, disc);
    painter.setPen(QPen(colour.darker(160), 1));
    painter.setBrush(colour);
    if (disc) {
        painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    } else {
        painter.drawRect(2, 2, 11, 11);
    }
    return QIcon(pixmap);
}

} // namespace

// One loop fills both halves of the array: index n gets the square and index n + 5 the disc. For
// example, n = 0 puts the red square at 0 and the yellow disc at 5.
std::array<QIcon, 10> TabIcons() {
    const std::array<QColor, 5> squares{QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 200, 0), QColor(0, 255, 255),
                                        QColor(0, 0, 255)};
    const std::array<QColor, 5> discs{QColor(255, 255, 0), QColor(0, 200, 0), QColor(0, 255, 255), QColor(0, 0, 255),
                                      QColor(255, 0, 0)};
    std::array<QIcon, 10> icons;
    for (std::size_t n = 0; n < 5; ++n) {
        icons[n] = Swatch(squares[n], false);
        icons[n + 5] = Swatch(discs[n], true);
    }
    return icons;
}
