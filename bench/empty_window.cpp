// The yardstick of the start-up benchmark: an empty Qt Widgets window that ends once it has been painted.
// `empty_window [WIDTHxHEIGHT]`: 852x540 (the programmer's normal layout) unless a size is given, so that a layout
// of another size is compared with an empty window of its own size.
#include <QApplication>
#include <QEvent>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class ExitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QSize size(852, 540);
    if (argc > 1) {
        int width = 0;
        int height = 0;
        char end = 0;
        if (std::sscanf(argv[1], "%dx%d%c", &width, &height, &end) != 2 || width <= 0 || height <= 0) {
            std::fprintf(stderr, "usage: empty_window [WIDTHxHEIGHT]\n");
            return 2;
        }
        size = QSize(width, height);
    }
    QApplication app(argc, argv);
    QWidget window;
    window.resize(size);
    ExitAfterFirstPaint exitAfterFirstPaint;
    window.installEventFilter(&exitAfterFirstPaint);
    window.show();
    return QApplication::exec();
}
