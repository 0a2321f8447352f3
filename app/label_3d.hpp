// Label3D: a caption label that draws its text in relief, in the highlight and shadow colours of the palette.
#pragma once

#include <QLabel>

class Label3D : public QLabel {
    Q_OBJECT
    Q_PROPERTY(Label3DStyle Style READ Style WRITE setStyle)
    Q_PROPERTY(int Glub READ Glub WRITE setGlub)
    Q_PROPERTY(bool ShowAccelChar READ ShowAccelChar WRITE setShowAccelChar)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)

public:
    enum Label3DStyle { lsLowered = 0, lsNormal = 1, lsRaised = 2 };
    Q_ENUM(Label3DStyle)

    explicit Label3D(QWidget* parent = nullptr);

    Label3DStyle Style() const { return style_; }
    // Stores the style and repaints, also when it is the same as before.
    void setStyle(Label3DStyle style);
    using QLabel::setStyle; // the widget style of QWidget stays reachable

    int Glub() const { return glub_; }
    // The depth in pixels, 0..4 (the range of its type); repaints, also when unchanged.
    void setGlub(int glub);

    bool ShowAccelChar() const { return showAccelChar_; }
    void setShowAccelChar(bool show);
    bool Transparent() const { return transparent_; }
    void setTransparent(bool transparent);

    // The flags of every copy: alignment of the caption, tabs expanded, always broken at word boundaries.
    int DrawFlags() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawText3D(QPainter& painter);

    Label3DStyle style_ = lsLowered;
    int glub_ = 1;
    bool showAccelChar_ = true;
    bool transparent_ = false;
};
