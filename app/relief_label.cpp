// Painting of ReliefLabel: background, two shifted copies of the caption, then the caption in its font colour.
#include "relief_label.hpp"

#include <QPainter>
#include <algorithm>

ReliefLabel::ReliefLabel(QWidget* parent) : QLabel(parent) {}

void ReliefLabel::setRelief(Relief relief) {
    relief_ = relief;
    update();
}

void ReliefLabel::setDepth(int depth) {
    // Out-of-range depths are held to the nearest end, so setDepth(7) stores 4 and setDepth(-2)
    // stores 0.
    depth_ = std::clamp(depth, 0, 4);
    update();
}

void ReliefLabel::setShowsMnemonic(bool show) {
    showsMnemonic_ = show;
    update();
}

void ReliefLabel::setTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

// Right alignment wins over centred when both bits are set; justified or no horizontal alignment
// falls to left.
int ReliefLabel::DrawFlags() const {
    int flags = Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight) {
        flags |= Qt::AlignRight;
    } else if (horizontal & Qt::AlignHCenter) {
        flags |= Qt::AlignHCenter;
    } else {
        flags |= Qt::AlignLeft;
    }
    if (showsMnemonic_) {
        flags |= Qt::TextShowMnemonic;
    }
    return flags;
}

void ReliefLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // A transparent label leaves its background alone but still shows its caption in relief.
    if (!transparent_) {
        painter.fillRect(rect(), palette().color(backgroundRole()));
    }
    painter.setBrush(Qt::NoBrush);
    DrawRelief(painter);
}

void ReliefLabel::DrawRelief(QPainter& painter) {
    QRect r = rect();
    const int flags = DrawFlags();
    const QString caption = text();
    painter.setFont(font());
    // The Active colour group is read even when the window is inactive, so the caption keeps its
    // colours out of focus.
    QColor colour = palette().color(QPalette::Active, foregroundRole());
    if (isEnabled()) {
        const QColor highlight = palette().color(QPalette::Active, QPalette::Light);
        const QColor shadow = palette().color(QPalette::Active, QPalette::Dark);
        // Sunken puts the shadow up-left and the highlight down-right, Raised the reverse, and
        // Flat puts the highlight in both copies.
        painter.setPen(relief_ == Sunken ? shadow : highlight);
        // With depth 2 the copies are drawn at (-2,-2) and (+2,+2), then the rectangle returns to
        // (0,0) for the caption.
        r.translate(-depth_, -depth_);
        painter.drawText(r, flags, caption);
        painter.setPen(relief_ == Raised ? shadow : highlight);
        r.translate(2 * depth_, 2 * depth_);
        painter.drawText(r, flags, caption);
        r.translate(-depth_, -depth_);
    } else {
        // A disabled label draws no shifted copies, only the caption in the disabled text colour.
        colour = palette().color(QPalette::Disabled, QPalette::Text);
    }
    painter.setPen(colour);
    painter.drawText(r, flags, caption);
}
