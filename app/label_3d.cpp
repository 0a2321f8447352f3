// Painting of Label3D: background, two shifted copies of the caption, then the caption in its font colour.
#include "label_3d.hpp"

#include <QPainter>
#include <algorithm>

Label3D::Label3D(QWidget* parent) : QLabel(parent) {}

void Label3D::setStyle(Label3DStyle style) {
    style_ = style;
    update();
}

void Label3D::setGlub(int glub) {
    // Out-of-range depths are clamped, not rejected: 7 becomes 4 and -1 becomes 0.
    glub_ = std::clamp(glub, 0, 4);
    update();
}

void Label3D::setShowAccelChar(bool show) {
    showAccelChar_ = show;
    update();
}

void Label3D::setTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

// The label's vertical alignment is ignored and the caption always starts at the top. Right
// alignment wins over centring, so AlignRight|AlignHCenter draws to the right.
int Label3D::DrawFlags() const {
    int flags = Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight) {
        flags |= Qt::AlignRight;
    } else if (horizontal & Qt::AlignHCenter) {
        flags |= Qt::AlignHCenter;
    } else {
        flags |= Qt::AlignLeft;
    }
    if (showAccelChar_) {
        flags |= Qt::TextShowMnemonic;
    }
    return flags;
}

void Label3D::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // A transparent label leaves its background alone but still shows its caption in relief.
    if (!transparent_) {
        painter.fillRect(rect(), palette().color(backgroundRole()));
    }
    painter.setBrush(Qt::NoBrush);
    DrawText3D(painter);
}

// With depth 2, lowered: the shadow copy goes at (-2,-2) and the highlight copy at (+2,+2). The
// caption is then drawn at the rectangle's own place. Raised swaps the two colours, and normal
// uses the highlight for both. A disabled label draws no copies and uses the disabled text colour.
void Label3D::DrawText3D(QPainter& painter) {
    QRect r = rect();
    const int flags = DrawFlags();
    const QString caption = text();
    painter.setFont(font());
    QColor colour = palette().color(QPalette::Active, foregroundRole());
    if (isEnabled()) {
        const QColor highlight = palette().color(QPalette::Active, QPalette::Light);
        const QColor shadow = palette().color(QPalette::Active, QPalette::Dark);
        painter.setPen(style_ == lsLowered ? shadow : highlight);
        r.translate(-glub_, -glub_);
        painter.drawText(r, flags, caption);
        painter.setPen(style_ == lsRaised ? shadow : highlight);
        r.translate(2 * glub_, 2 * glub_);
        painter.drawText(r, flags, caption);
        // This brings the rectangle back to its original place, so the caption sits between the
        // two copies.
        r.translate(-glub_, -glub_);
    } else {
        colour = palette().color(QPalette::Disabled, QPalette::Text);
    }
    painter.setPen(colour);
    painter.drawText(r, flags, caption);
}
