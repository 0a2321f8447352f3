// Writing the transmission log: its place in the XDG state directory, the line, the append.
#include "transmission_log.hpp"

#include "file_error.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmar {

namespace {

// Tabs and line breaks (of our own messages) become spaces, any other control character \xNN: a device name cannot
// break the line's columns or reach a terminal that shows the log.
std::string LogSafe(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r') {
            safe += ' ';
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            safe += escaped;
        } else {
            safe += c;
        }
    }
    return safe;
}

std::error_code SystemError(int error) {
    return {error, std::generic_category()};
}

// A descriptor closed on every path.
class LogFile {
public:
    explicit LogFile(int fd) : fd_(fd) {}
    ~LogFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    int get() const { return fd_; }
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

} // namespace

std::filesystem::path TransmissionLogPath() {
    std::filesystem::path state;
    // The XDG base directory rules: only an absolute path counts.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        return {}; // not the current directory, wherever that is
    }
    return state / "velmar" / "transmissions.log";
}

std::string TransmissionLine(const Transmission& transmission) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(transmission.time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char time[40];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S%z", &local);

    char level[32];
    // -0.0 is written as 0.0.
    std::snprintf(level, sizeof level, "%.1f dB", transmission.levelDb == 0.0 ? 0.0 : transmission.levelDb);

    std::string outcome;
    if (transmission.aborted) {
        outcome = "aborted";
    } else if (transmission.played) {
        outcome = transmission.failure.empty() ? "played" : "played; " + transmission.failure;
    } else {
        outcome = (transmission.ending.empty() ? "failed" : transmission.ending) + ": " + transmission.failure;
    }
    return std::string(time) + '\t' + HexLine(transmission.frame) + '\t' + LogSafe(transmission.device) + '\t' + level +
           '\t' + LogSafe(outcome);
}

void AppendTransmission(const Transmission& transmission, const std::filesystem::path& path) {
    if (path.empty()) {
        return;
    }
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (code) {
        throw FileError(FileError::Operation::Create, path.parent_path(), code);
    }
    // Without blocking: a FIFO at the log's place would wait for a reader forever. O_NOCTTY: nor may a terminal
    // there become ours.
    LogFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644));
    if (file.get() < 0) {
        const int error = errno;
        // A FIFO without a reader refuses a non-blocking open with ENXIO: say what is there instead.
        struct stat status {};
        if (error == ENXIO && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            throw FileError(FileError::Operation::Create, path, SpecialFileProblem(status.st_mode));
        }
        throw FileError(FileError::Operation::Create, path, SystemError(error));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        throw FileError(FileError::Operation::Write, path, SystemError(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw FileError(FileError::Operation::Write, path, SpecialFileProblem(status.st_mode));
    }
    // One write of the whole line: lines of two programs appending at once do not interleave. When the file system
    // takes only part of it, the rest is tried; a rest that fails (a full disk) has the part cut off again, so the
    // log holds whole lines only and the next one does not glue onto a torn one.
    const std::string line = TransmissionLine(transmission) + '\n';
    std::size_t done = 0;
    off_t start = -1;
    int writeError = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(file.get(), line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            writeError = written < 0 ? errno : EIO;
            break;
        }
        if (done == 0) {
            start = ::lseek(file.get(), 0, SEEK_CUR) - written; // where this line began
        }
        done += static_cast<std::size_t>(written);
    }
    if (writeError != 0 && done > 0 && start >= 0) {
        [[maybe_unused]] const int cut = ::ftruncate(file.get(), start);
    }
    const int closeError = file.Close() < 0 ? errno : 0;
    if (writeError != 0) {
        throw FileError(FileError::Operation::Write, path, SystemError(writeError));
    }
    if (closeError != 0) {
        throw FileError(FileError::Operation::Close, path, SystemError(closeError));
    }
}

} // namespace velmar
