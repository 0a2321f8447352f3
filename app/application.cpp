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
