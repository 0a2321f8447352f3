// The signals' self-pipe into the event loop, the session's end and the exit of a program whose display is gone.
#include "release_on_exit.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGHUP, SIGINT};

// The write end of the pipe for the signal handler (async-signal-safe: one write of one byte).
int signalPipe[2] = {-1, -1};
// The one object that releases, for the program's exit: the window system ends the program with exit() when its
// display is gone, without returning to the event loop.
ReleaseOnExit* instance = nullptr;
std::function<void()> releaseAtExit;

void OnSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void ReleaseAtExit() {
    if (instance != nullptr && releaseAtExit) {
        releaseAtExit();
    }
}

} // namespace

ReleaseOnExit::ReleaseOnExit(std::function<void()> release, std::function<void()> quit)
    : release_(std::move(release)), quit_(std::move(quit)) {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
    }
    if (signalPipe[0] >= 0) {
        notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ReleaseOnExit::SignalArrived);
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int number : kSignals) {
            ::sigaction(number, &action, nullptr);
        }
    }
    // The session ends (logout): what is keyed is released before the session manager asks anything else.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [this] { Release(); });
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { Release(); });
    // A lost X display: the window system's own thread sees the connection break, but the event loop may then
    // wait for good (seen with Xvfb ended). A look once a second ends that wait.
    if (auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("displayCheckTimer"));
        connect(timer, &QTimer::timeout, this, [this, connection = x11->connection()] {
            if (xcb_connection_has_error(connection) != 0) {
                Release();
                quit_();
            }
        });
        timer->start(1000);
    }
    instance = this;
    static const bool registered = std::atexit(ReleaseAtExit) == 0;
    (void)registered;
    releaseAtExit = [this] { Release(); };
}

ReleaseOnExit::~ReleaseOnExit() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
    instance = nullptr;
    releaseAtExit = nullptr;
}

void ReleaseOnExit::SignalArrived() {
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) {
        signal_ = byte;
    }
    Release();
    quit_();
}

void ReleaseOnExit::Release() {
    if (releasing_) {
        return;
    }
    releasing_ = true;
    release_();
    releasing_ = false;
}
