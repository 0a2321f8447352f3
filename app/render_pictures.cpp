// Build-time tool: renders the title picture and the window icon from their SVG sources into raw pixel files.
// At start-up, rendering the SVGs cost the window about 5 ms and loading the SVG icon engine more; decoding PNGs
// instead would load every image format plugin. Raw pixels, drawn here by the same renderer, need neither.
// With --png it draws an SVG into a PNG instead: the help documents' title and the menu icon at the sizes desktops
// look for (one tool for both, so that a build compiles and links one).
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
#include <cstdlib>
#include <cstring>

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

// The SVG at its own size onto white (the help documents' title), or with a size into a transparent square of that
// many pixels (the menu icon), saved as PNG.
int RenderPng(const char* svg, const char* output, int size) {
    QSvgRenderer renderer(QString::fromLocal8Bit(svg));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_pictures: %s: not a readable SVG picture\n", svg);
        return 1;
    }
    const bool squared = size > 0;
    QImage image = squared ? QImage(size, size, QImage::Format_ARGB32_Premultiplied)
                           : QImage(renderer.defaultSize(), QImage::Format_RGB32);
    image.fill(squared ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(image.rect()));
    painter.end();
    if (!image.save(QString::fromLocal8Bit(output), "PNG")) {
        std::fprintf(stderr, "render_pictures: %s: cannot be written\n", output);
        return 1;
    }
    return 0;
}

} // namespace

// render_pictures --png IN.svg OUT.png [SIZE from 1 to 4096]: the SVG as a PNG (see RenderPng).
// render_pictures TITLE.svg TITLE-OUTPUT ICON.svg ICON-PREFIX: writes TITLE-OUTPUT and ICON-PREFIX-<size>.argb32
// for each of kWindowIconSizes.
int main(int argc, char* argv[]) {
    const bool png = argc >= 2 && std::strcmp(argv[1], "--png") == 0;
    const int size = png && argc == 5 ? std::atoi(argv[4]) : 0;
    if (png ? (argc != 4 && argc != 5) || (argc == 5 && (size < 1 || size > 4096)) : argc != 5) {
        std::fprintf(stderr, "usage: render_pictures TITLE.svg TITLE-OUTPUT ICON.svg ICON-PREFIX\n"
                             "       render_pictures --png IN.svg OUT.png [SIZE from 1 to 4096]\n");
        return 2;
    }
    // Text in the title picture needs the font database; no display is needed for it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (png) {
        return RenderPng(argv[2], argv[3], size);
    }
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
