// Build-time tool: renders the title picture and the window icon from their SVG sources into raw pixel files.
// At start-up, rendering the SVGs cost the window about 5 ms and loading the SVG icon engine more; decoding PNGs
// instead would load every image format plugin. Raw pixels, drawn here by the same renderer, need neither.
#include "pictures.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

namespace {

// Writes the pixels row by row without padding: the layout that RawPicture() reads.
bool SaveRaw(const QImage& image, const QString& path) {
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    const auto rowBytes = static_cast<qint64>(image.width()) * 4;
    for (int y = 0; written && y < image.height(); ++y) {
        written = file.write(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes) == rowBytes;
    }
    if (!written || !file.flush()) {
        std::fprintf(stderr, "render_pictures: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

// The title picture as the window showed it: the SVG drawn antialiased onto white.
bool RenderTitle(const QString& svg, const QString& output) {
    QImage picture(kTitlePictureSize, kTitlePictureFormat);
    picture.fill(Qt::white);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_pictures: cannot read %s\n", qPrintable(svg));
        return false;
    }
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), kTitlePictureSize));
    painter.end();
    return SaveRaw(picture, output);
}

} // namespace

// render_pictures TITLE.svg TITLE-OUTPUT ICON.svg ICON-PREFIX: writes TITLE-OUTPUT and ICON-PREFIX-<size>.argb32
// for each of kWindowIconSizes.
int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: render_pictures TITLE.svg TITLE-OUTPUT ICON.svg ICON-PREFIX\n");
        return 2;
    }
    // Text in the title picture needs the font database; no display is needed for it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!RenderTitle(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]))) {
        return 1;
    }
    const QIcon icon(QString::fromLocal8Bit(argv[3]));
    for (const int size : kWindowIconSizes) {
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        if (pixmap.isNull()) {
            std::fprintf(stderr, "render_pictures: cannot read %s\n", argv[3]);
            return 1;
        }
        const QString path = QStringLiteral("%1-%2.argb32").arg(QString::fromLocal8Bit(argv[4])).arg(size);
        if (!SaveRaw(pixmap.toImage().convertToFormat(kWindowIconFormat), path)) {
            return 1;
        }
    }
    return 0;
}
