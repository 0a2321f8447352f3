// Program entry of the programmer's window: state, application, MainWindow (with PrepareWindow), BlankWindow, message
// loop.
#include "application.hpp"
#include "blank_window.hpp"
#include "main_window.hpp"
#include "program_state.hpp"
#include "release_on_exit.hpp"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

namespace {

// Runs an action once, right after the window's first paint.
class AfterFirstPaint : public QObject {
public:
    explicit AfterFirstPaint(std::function<void()> action) : action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && action_) {
            QTimer::singleShot(0, qApp, std::exchange(action_, {}));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

} // namespace

int main(int argc, char* argv[]) {
    if (PrintInformation(argc, argv, std::cout)) {
        return 0;
    }
    velmar::ProgramState state;
    // Only the first argument counts, as it was given (before the toolkit takes out its own options).
    const QString firstArgument = FirstArgument(argc, argv);

    QApplication app(argc, argv);
    const std::jthread sessionBus = ConnectSessionBusEarly();
    PrepareApplication();

    MainWindow window(state, firstArgument);
    BlankWindow blankWindow;
    // SIGTERM, SIGHUP, SIGINT, the session's end and a lost display release the transmitter before the end.
    const ReleaseOnExit releaseOnExit([&window] { window.ReleaseTransmitter(); }, &QCoreApplication::quit);

    // The start-up benchmark ends the program after the first paint. The sound device is not opened here: it is
    // opened by the first sound and let go a few seconds after the last.
    std::optional<AfterFirstPaint> afterFirstPaint;
    if (std::getenv("VELMAR_EXIT_AFTER_FIRST_PAINT") != nullptr) {
        afterFirstPaint.emplace(&QCoreApplication::quit);
        window.installEventFilter(&*afterFirstPaint);
    }
    window.ShowCentred();
    return QApplication::exec();
}
