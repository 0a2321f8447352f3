// Releasing the transmitter on SIGINT and SIGTERM through a signalfd watched by a thread.
#include "release_on_termination.hpp"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velmar {

ReleaseOnTermination::ReleaseOnTermination(PttReport report) : report_(std::move(report)) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    signalFd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw std::runtime_error(std::string("cannot watch SIGINT and SIGTERM: ") + std::strerror(error));
    }
    thread_ = std::thread([this] { Run(); });
}

ReleaseOnTermination::~ReleaseOnTermination() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    ::close(signalFd_);
    ::close(stopFd_);
    // A signal that came meanwhile acts as usual once unblocked: the transmitter is released by now.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void ReleaseOnTermination::Run() {
    pollfd watched[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    while (::poll(watched, 2, -1) < 0) {
        if (errno != EINTR) {
            return;
        }
    }
    if ((watched[1].revents & POLLIN) != 0 || (watched[0].revents & POLLIN) == 0) {
        return;
    }
    signalfd_siginfo info{};
    if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return;
    }
    const int signal = static_cast<int>(info.ssi_signo);
    const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    std::string message = std::string("Прервано сигналом ") + name;
    if (Ptt* ptt = ptt_.load(); ptt != nullptr && ptt->KeysTransmitter()) {
        try {
            ptt->SetKeyed(false);
            message += ": передатчик отпущен (" + ptt->Description() + ")";
        } catch (const std::exception& error) {
            message += ": " + std::string(error.what());
        }
    }
    if (report_) {
        report_(message);
    }
    // End by the signal itself, so the caller sees what ended the program.
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

} // namespace velmar
