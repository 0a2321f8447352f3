// The application-wide settings of the programmer's window.
#include "application.hpp"

#include "message_catalogue.hpp"
#include "message_language.hpp"
#include "pictures.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <span>
#include <string_view>

void PrepareApplication() {
    RestoreFullSpeedMath(); // left in use by the start of the window system: the form is built next
    SpeakRussian();
    QApplication::setStyle(QStringLiteral("Windows"));
    QApplication::setApplicationName(QStringLiteral("velmar-programmer"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmar-programmer"));
    QApplication::setWindowIcon(WindowIcon());
    LoadQtTranslations();
    // The application object took the C library's locale from the environment; numbers stay as in the command-line
    // tool (a decimal point), and hamlib, which sets LC_NUMERIC to "C" around opening a rig and then restores it
    // from a name that its own call has freed, then finds "C" there and restores nothing it has freed.
    std::setlocale(LC_NUMERIC, "C");
}

void SpeakRussian() {
    // The libraries word their messages in English; the window shows them from the Russian catalogue it carries,
    // whatever the locale. Numbers are shown with a decimal comma and without group separators.
    static const velmar::MessageCatalogue catalogue = [] {
        QFile file(QStringLiteral(":/velmar/velmar-signal.mo"));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return velmar::MessageCatalogue(std::span(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                  static_cast<std::size_t>(bytes.size())));
    }();
    velmar::SetTranslator([](const char* english) { return catalogue.Find(english); });
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(russian);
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

namespace {

constexpr const char* kUsage =
    "Usage: velmar-programmer [vq] [Qt options]\n"
    "Programs the Velmar radio repeater over a radio channel: a window (in Russian) in which the twelve repeater\n"
    "parameters are set, formed into a 16-byte frame with a check code and sent as a three-tone audio signal\n"
    "through the sound card into a transmitting radio.\n"
    "\n"
    "Options:\n"
    "  vq          as the first argument: open the whole window with the frame listing, the parameter\n"
    "              listing, the check-code listing and the filter controls\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Qt's own options (-platform, -display, -style...) are taken as by every Qt program; other arguments are\n"
    "ignored. Start it as the desktop user: root has no sound session on a desktop. Its files and environment\n"
    "variables are listed in the manual page velmar-programmer(1).\n";

} // namespace

bool PrintInformation(int argc, const char* const* argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        if (argument == "--version") {
            out << "velmar-programmer " VELMAR_VERSION "\n";
            return true;
        }
        if (argument == "--help" || argument == "-h") {
            out << kUsage;
            return true;
        }
    }
    return false;
}

QString FirstArgument(int argc, const char* const* argv) {
    return argc > 1 && argv[1] != nullptr ? QString::fromLocal8Bit(argv[1]) : QString();
}

void RestoreFullSpeedMath() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx")) {
        __asm__ volatile("vzeroupper" ::: "memory");
    }
#endif
}

std::jthread ConnectSessionBusEarly() {
    return std::jthread([] { QDBusConnection::sessionBus(); });
}
