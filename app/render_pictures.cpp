// Build-time tool: renders the title picture and the window icon from their SVG sources into PNG files.
// Rendering an SVG costs the window about 5 ms at start-up (and loading the SVG icon engine more); a PNG of the
// same pixels, drawn by the same renderer here, is read in a fraction of that.
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

namespace {

bool Save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "render_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The title picture as the window showed it: the SVG drawn antialiased onto white at 825 x 315.
bool RenderTitle(const QString& svg, const QString& png) {
    QImage picture(825, 315, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_pictures: cannot read %s\n", qPrintable(svg));
        return false;
    }
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, 825, 315));
    painter.end();
    return Save(picture, png);
}

} // namespace

// render_pictures TITLE.svg TITLE.png ICON.svg ICON-PREFIX: writes TITLE.png and ICON-PREFIX-<size>.png for
// the sizes the X11 window system asks of a scalable window icon (16, 32, 64, 128).
int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: render_pictures TITLE.svg TITLE.png ICON.svg ICON-PREFIX\n");
        return 2;
    }
    // Text in the title picture needs the font database; no display is needed for it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!RenderTitle(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]))) {
        return 1;
    }
    const QIcon icon(QString::fromLocal8Bit(argv[3]));
    for (const int size : {16, 32, 64, 128}) {
        const QString path = QStringLiteral("%1-%2.png").arg(QString::fromLocal8Bit(argv[4])).arg(size);
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        if (pixmap.isNull()) {
            std::fprintf(stderr, "render_pictures: cannot read %s\n", argv[3]);
            return 1;
        }
        if (!Save(pixmap.toImage(), path)) {
            return 1;
        }
    }
    return 0;
}
