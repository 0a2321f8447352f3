// Releasing the transmitter on the signals that end a program, through a signalfd watched by a thread.
#include "release_on_termination.hpp"

#include "message_language.hpp"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velmar {

namespace {

struct NamedSignal {
    int number;
    const char* name;
};

// Every signal that ends a program by default and can be caught (SIGKILL and SIGSTOP cannot).
constexpr NamedSignal kEndingSignals[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
                                          {SIGTERM, "SIGTERM"}, {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"},
                                          {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"}};

} // namespace

std::string ReleaseOnTermination::SignalName(int signal) {
    for (const NamedSignal& named : kEndingSignals) {
        if (named.number == signal) {
            return named.name;
        }
    }
    return Fill(Tr("signal {1}"), {std::to_string(signal)});
}

ReleaseOnTermination::ReleaseOnTermination(PttReport report, Ending ending)
    : report_(std::move(report)), ending_(std::move(ending)) {
    sigemptyset(&signals_);
    for (const NamedSignal& named : kEndingSignals) {
        sigaddset(&signals_, named.number);
    }
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    signalFd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw std::runtime_error(Fill(Tr("cannot watch the signals that end the program: {1}"), {SystemReason(error)}));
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
    const std::string name = SignalName(signal);
    std::string message = Fill(Tr("Interrupted by signal {1}"), {name});
    if (Ptt* ptt = ptt_.load(); ptt != nullptr && ptt->KeysTransmitter()) {
        // Bounded: the thread that plays may hold a rig that stopped answering.
        const std::string failure = ReleaseWithin(*ptt, kReleaseWait);
        message +=
            ": " + (failure.empty() ? Fill(Tr("the transmitter was released ({1})"), {ptt->Description()}) : failure);
    }
    if (report_) {
        report_(message);
    }
    if (ending_) {
        ending_(name, message);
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
