// Starting a private rigctld and reading its PTT state back.
#include "rigctld.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmar::test {

namespace {

using namespace std::chrono_literals;

// Lets the kernel pick an unused loopback port by binding to port 0, reads the choice back and
// releases it for rigctld to bind. Another process may take it in between, which the constructor's
// retries cover.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("no free local port: ") + std::strerror(errno));
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Returns -1 instead of throwing, so the constructor can poll until rigctld listens. No-delay
// sends each short command at once rather than holding it back for more data.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

} // namespace

Rigctld::Rigctld() {
    // Up to five ports are tried; a spawn failure throws at once instead of retrying.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreePort();
        const std::string port = std::to_string(port_);
        // Without its cache: rigctld 4.5 can answer "t" from a cache that a PTT change from another client has not
        // reached yet.
        const char* argv[] = {"rigctld",         "-m", "1",         "-P", "RIG",        "-C",
                              "cache_timeout=0", "-T", "127.0.0.1", "-t", port.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // rigctld's output goes to /dev/null so it does not mix with the tests' output.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned =
            ::posix_spawnp(&pid_, "rigctld", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error(std::string("cannot start rigctld (libhamlib-utils): ") + std::strerror(spawned));
        }
        // Its start is a wait on another process; it takes some milliseconds.
        for (int wait = 0; wait < 500; ++wait) {
            // Polls every 10 ms for up to 500 tries, about five seconds. The first connection that
            // succeeds stays open in held_ until destruction.
            held_ = Connect(port_);
            if (held_ >= 0) {
                return;
            }
            int status = 0;
            // A child that has exited is reaped here without blocking; the next attempt then takes
            // a fresh port.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break; // the port was taken meanwhile: another one
            }
            std::this_thread::sleep_for(10ms);
        }
        // A child still running but never accepting is killed and reaped, so no process outlives a
        // failed attempt.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    throw std::runtime_error("rigctld did not start");
}

Rigctld::~Rigctld() {
    if (held_ >= 0) {
        ::close(held_);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

PttProbe::PttProbe(int port) : fd_(Connect(port)) {
    if (fd_ < 0) {
        throw std::runtime_error("cannot connect to rigctld on port " + std::to_string(port));
    }
}

PttProbe::~PttProbe() {
    ::close(fd_);
}

// Sends t and waits for one full line; bytes past the newline stay in pending_ for the next call.
// MSG_NOSIGNAL makes a closed connection an error return rather than SIGPIPE. Any answer but 0 or
// 1 throws.
bool PttProbe::Keyed() {
    if (::send(fd_, "t\n", 2, MSG_NOSIGNAL) != 2) {
        throw std::runtime_error("rigctld closed the connection");
    }
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line == "0" || line == "1") {
                return line == "1";
            }
            throw std::runtime_error("rigctld answered '" + line + "' to t");
        }
        char buffer[256];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            throw std::runtime_error("rigctld closed the connection");
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

PttRecorder::PttRecorder(int port) : probe_(port) {
    thread_ = std::thread([this] { Run(); });
}

PttRecorder::~PttRecorder() {
    Stop();
}

// Run sees stop_ only between queries, so this waits for the query in flight to finish.
void PttRecorder::Stop() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PttRecorder::Run() {
    bool state = false;
    // Each edge is bracketed. lastOld is when the last query that still saw the old state was
    // sent, and `received` is when the first answer with the new state arrived, so the switch
    // happened between them. State starts unkeyed, so a rig already keyed at the start gives a
    // rising edge on the first poll.
    TimePoint lastOld = std::chrono::steady_clock::now();
    while (!stop_) {
        const TimePoint sent = std::chrono::steady_clock::now();
        const bool keyed = probe_.Keyed();
        const TimePoint received = std::chrono::steady_clock::now();
        if (keyed != state) {
            const std::lock_guard lock(mutex_);
            edges_.push_back({keyed, lastOld, received});
            state = keyed;
            keyed_ = keyed;
        }
        lastOld = sent;
        // One query per round trip plus half a millisecond bounds how finely an edge is placed.
        std::this_thread::sleep_for(500us);
    }
}

std::vector<PttEdge> PttRecorder::Edges() const {
    const std::lock_guard lock(mutex_);
    return edges_;
}

bool PttRecorder::WaitFor(bool keyed, std::chrono::milliseconds timeout) const {
    const TimePoint deadline = std::chrono::steady_clock::now() + timeout;
    // Polls the last recorded state each millisecond, so it only sees states that Run has
    // observed.
    while (keyed_ != keyed) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool PttRecorder::WaitForEdges(std::size_t count, std::chrono::milliseconds timeout) const {
    const TimePoint deadline = std::chrono::steady_clock::now() + timeout;
    while (Edges().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Stops and returns the edges whether or not `count` of them arrived in time.
std::vector<PttEdge> PttRecorder::StopAfterEdges(std::size_t count, std::chrono::milliseconds timeout) {
    WaitForEdges(count, timeout);
    Stop();
    return Edges();
}

} // namespace velmar::test
