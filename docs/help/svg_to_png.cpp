// Build tool: draws an SVG picture into a PNG: at its own size onto white (the help documents' title), or with a
// SIZE into a transparent square of SIZE pixels (the menu icon at the sizes desktops look for).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const bool squared = argc == 4;
    const int size = squared ? std::atoi(argv[3]) : 0;
    if ((argc != 3 && argc != 4) || (squared && (size < 1 || size > 4096))) {
        std::fprintf(stderr, "usage: svg_to_png IN.svg OUT.png [SIZE from 1 to 4096]\n");
        return 2;
    }
    // Rendering needs no display; the offscreen platform keeps a build machine without X working.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "svg_to_png: %s: not a readable SVG picture\n", argv[1]);
        return 1;
    }
    QImage image = squared ? QImage(size, size, QImage::Format_ARGB32_Premultiplied)
                           : QImage(renderer.defaultSize(), QImage::Format_RGB32);
    image.fill(squared ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(image.rect()));
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "svg_to_png: %s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
