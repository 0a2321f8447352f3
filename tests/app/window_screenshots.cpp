// Saves a PNG of the window on every page it shows, in the layout chosen by the argument (run under an X server).
#include "application.hpp"
#include "keying_settings.hpp"
#include "main_window.hpp"
#include "program_state.hpp"
#include "settings_dialog.hpp"
#include "sound_devices.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_screenshots OUTPUT_DIR [FIRST_ARGUMENT]\n");
        return 2;
    }
    const QString outputDir = QString::fromLocal8Bit(argv[1]);
    const QString firstArgument = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QApplication app(argc, argv);
    PrepareApplication();
    velmar::ProgramState state;
    MainWindow form(state, firstArgument);
    form.ShowCentred();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    QTest::qWait(500); // the window manager places and decorates the window

    const QString layout =
        firstArgument == QStringLiteral("vq") ? QStringLiteral("diagnostic") : QStringLiteral("normal");
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("pages"));
    const auto save = [&](const QString& name) {
        QTest::qWait(200);
        const QRect frame = form.frameGeometry();
        const QPixmap shot = form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        const QString path = QDir(outputDir).filePath(layout + QStringLiteral("-") + name + QStringLiteral(".png"));
        if (!shot.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    };
    for (int page = 0; page < pages->count(); ++page) {
        if (!pages->isTabVisible(page)) {
            continue;
        }
        pages->setCurrentIndex(page);
        if (!save(QStringLiteral("page%1").arg(page))) {
            return 1;
        }
    }
    // The parameter page once more after the frame has been formed: status line, "выдать" and the listings.
    pages->setCurrentIndex(1);
    form.findChild<QAbstractButton*>(QStringLiteral("formFrameButton"))->click();
    if (!save(QStringLiteral("formed"))) {
        return 1;
    }
    // After an output (the sound goes to VELMAR_ALSA_DEVICE): the filter chart of the diagnostic layout.
    form.findChild<QAbstractButton*>(QStringLiteral("sendButton"))->click();
    while (form.Playing()) {
        QTest::qWait(50);
    }
    if (!save(QStringLiteral("output"))) {
        return 1;
    }
    // The settings dialog while "Проверить" waits for a rigctld that takes the connection and never answers.
    {
        QTcpServer silent;
        silent.listen(QHostAddress::LocalHost);
        KeyingSettings keying;
        keying.ptt = velmar::ParsePttOption("rigctld:127.0.0.1:" + std::to_string(silent.serverPort()));
        SettingsDialog dialog(&form);
        dialog.AddSection(new SoundSettingsSection(SoundSettings{}, velmar::ListSoundDevices()));
        auto* section = new KeyingSettingsSection(keying);
        dialog.AddSection(section);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) {
            return 1;
        }
        QTest::qWait(500);
        dialog.findChild<QAbstractButton*>(QStringLiteral("pttCheckButton"))->click();
        QTest::qWait(300);
        const QRect frame = dialog.frameGeometry();
        const QPixmap shot = dialog.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        const QString path = QDir(outputDir).filePath(layout + QStringLiteral("-settings-checking.png"));
        if (!shot.save(path)) {
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
        silent.close(); // the check ends at once; the dialog goes with its outcome unread
    }
    // The trainer 1.5 s into the first press: cursor on the diagram, indicator red.
    form.findChild<QAbstractButton*>(QStringLiteral("trainerButton"))->click();
    QTest::qWait(3300);
    return save(QStringLiteral("trainer")) ? 0 : 1;
}
