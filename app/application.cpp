// The application-wide settings of the programmer's window.
#include "application.hpp"

#include "pictures.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void PrepareApplication() {
    ClearUpperVectorState(); // left in use by the start of the window system: the form is built next
    QApplication::setStyle(QStringLiteral("Windows"));
    QApplication::setApplicationName(QStringLiteral("velmar-programmer"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmar-programmer"));
    QApplication::setWindowIcon(WindowIcon());
    LoadQtTranslations();
}

bool LoadQtTranslations() {
    // Owned by the application object, so it lives as long as the texts it translates.
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QString FirstArgument(int argc, const char* const* argv) {
    return argc > 1 && argv[1] != nullptr ? QString::fromLocal8Bit(argv[1]) : QString();
}

void ClearUpperVectorState() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx")) {
        __asm__ volatile("vzeroupper" ::: "memory");
    }
#endif
}

std::jthread ConnectSessionBusEarly() {
    return std::jthread([] { QDBusConnection::sessionBus(); });
}
