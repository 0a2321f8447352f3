// A file opened for writing with checked writes and a checked close.
#include "output_file.hpp"

#include "file_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmar {

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
    do {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        throw FileError(FileError::Operation::Create, path_, std::error_code(errno, std::generic_category()));
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void OutputFile::Write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that makes no progress without an error would loop for ever; the disk is full then.
            const int error = written < 0 ? errno : ENOSPC;
            throw FileError(FileError::Operation::Write, path_, std::error_code(error, std::generic_category()));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void OutputFile::Close() {
    if (fd_ < 0) {
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        throw FileError(FileError::Operation::Close, path_, std::error_code(errno, std::generic_category()));
    }
}

} // namespace velmar
