// Writing the transmission log: its place in the XDG state directory, the line, the append.
#include "transmission_log.hpp"

#include "file_error.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace velmar {

std::filesystem::path TransmissionLogPath() {
    std::filesystem::path state;
    // The XDG base directory rules: only an absolute path counts.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else {
        const char* home = std::getenv("HOME");
        state = std::filesystem::path(home != nullptr ? home : "") / ".local" / "state";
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

    std::string outcome = transmission.aborted           ? "aborted"
                          : !transmission.played         ? "failed: " + transmission.failure
                          : transmission.failure.empty() ? "played"
                                                         : "played; " + transmission.failure;
    std::string device = transmission.device;
    for (std::string* text : {&outcome, &device}) {
        std::replace_if(
            text->begin(), text->end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    }
    return std::string(time) + '\t' + HexLine(transmission.frame) + '\t' + device + '\t' + level + '\t' + outcome;
}

void AppendTransmission(const Transmission& transmission, const std::filesystem::path& path) {
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (code) {
        throw FileError(FileError::Operation::Create, path.parent_path(), code);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw FileError(FileError::Operation::Create, path, std::error_code(errno, std::generic_category()));
    }
    // One write of the whole line: lines of two programs appending at once do not interleave.
    const std::string line = TransmissionLine(transmission) + '\n';
    const ssize_t written = ::write(fd, line.data(), line.size());
    const int writeError = written < 0 ? errno : (static_cast<std::size_t>(written) != line.size() ? EIO : 0);
    const int closeError = ::close(fd) < 0 ? errno : 0;
    if (writeError != 0) {
        throw FileError(FileError::Operation::Write, path, std::error_code(writeError, std::generic_category()));
    }
    if (closeError != 0) {
        throw FileError(FileError::Operation::Close, path, std::error_code(closeError, std::generic_category()));
    }
}

} // namespace velmar
