// ReliefLabel: a caption label that draws its text in relief, in the highlight and shadow colours of the palette.
#pragma once

#include <QLabel>

class ReliefLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(Relief relief READ relief WRITE setRelief)
    Q_PROPERTY(int depth READ depth WRITE setDepth)
    Q_PROPERTY(bool showsMnemonic READ showsMnemonic WRITE setShowsMnemonic)
    Q_PROPERTY(bool transparent READ transparent WRITE setTransparent)

public:
    enum Relief { Sunken = 0, Flat = 1, Raised = 2 };
    Q_ENUM(Relief)

    explicit ReliefLabel(QWidget* parent = nullptr);

    Relief relief() const { return relief_; }
    // Stores the relief and repaints, also when it is the same as before.
    void setRelief(Relief relief);

    int depth() const { return depth_; }
    // The depth in pixels, held to 0..4; repaints, also when unchanged.
    void setDepth(int depth);

    bool showsMnemonic() const { return showsMnemonic_; }
    void setShowsMnemonic(bool show);
    bool transparent() const { return transparent_; }
    void setTransparent(bool transparent);

    // The flags of every copy: alignment of the caption, tabs expanded, always broken at word boundaries.
    int DrawFlags() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawRelief(QPainter& painter);

    Relief relief_ = Sunken;
    int depth_ = 1;
    bool showsMnemonic_ = true;
    bool transparent_ = false;
};
