// The application-wide settings of the programmer's window.
#include "application.hpp"

#include <QApplication>
#include <QIcon>

void PrepareApplication() {
    Q_INIT_RESOURCE(resources); // the resources live in a static library
    QApplication::setStyle(QStringLiteral("Windows"));
    QApplication::setApplicationName(QStringLiteral("velmar-programmer"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmar-programmer"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmar/velmar-programmer.svg")));
}

QString FirstArgument(int argc, const char* const* argv) {
    return argc > 1 && argv[1] != nullptr ? QString::fromLocal8Bit(argv[1]) : QString();
}
