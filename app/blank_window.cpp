// BlankWindow: an empty form with the main window's font; no operation shows it.
#include "blank_window.hpp"

BlankWindow::BlankWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("blankWindow"));
    setWindowTitle(QStringLiteral("Form2"));
    QFont windowFont(QStringLiteral("Liberation Sans"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    setGeometry(253, 115, 1305, 675);
}
