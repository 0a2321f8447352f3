// Reading a whole regular file of bounded size, refusing anything else with the reason.
#include "regular_file.hpp"

#include "descriptor.hpp"
#include "file_error.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {

namespace {

[[noreturn]] void ThrowRead(const std::filesystem::path& path, std::error_code code) {
    throw FileError(FileError::Operation::Read, path, code);
}

[[noreturn]] void ThrowSystem(const std::filesystem::path& path, int error) {
    ThrowRead(path, std::error_code(error, std::generic_category()));
}

} // namespace

FileTooLargeError::FileTooLargeError(const std::filesystem::path& path, std::uintmax_t size, std::uintmax_t limit)
    : std::runtime_error("\"" + path.string() + "\" has " + std::to_string(size) + " bytes, more than " +
                         std::to_string(limit)),
      size_(size), limit_(limit) {}

// Checks the type and size on the opened descriptor rather than on the name, so a name swapped
// after the open cannot pass one file's checks and then read another. The size is checked once
// before reading and again as bytes arrive.
std::string ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit) {
    Descriptor file;
    do {
        // O_NONBLOCK keeps the open of a named pipe from waiting for a writer, and an open
        // interrupted by a signal is tried again.
        file = Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    } while (!file.valid() && errno == EINTR);
    if (!file.valid()) {
        ThrowSystem(path, errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        ThrowSystem(path, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        const std::error_code problem = SpecialFileProblem(status.st_mode);
        // Where SpecialFileProblem gives no code for the type, EINVAL stands as the reason.
        ThrowRead(path, problem ? problem : std::make_error_code(std::errc::invalid_argument));
    }
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    if (size > limit) {
        throw FileTooLargeError(path, size, limit);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ThrowSystem(path, errno);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        // This is checked after each piece, so at most one 65536-byte buffer past the limit is
        // held. With limit 10 and a file that grew to 40 bytes, the error reports 11.
        if (bytes.size() > limit) {
            throw FileTooLargeError(path, limit + 1, limit); // it grew while being read
        }
    }
}

} // namespace velmar
