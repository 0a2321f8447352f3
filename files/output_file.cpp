// A file written under a temporary name and renamed over its own name when complete.
#include "output_file.hpp"

#include "file_error.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {

namespace {

[[noreturn]] void Fail(FileError::Operation operation, const std::filesystem::path& path, int error) {
    throw FileError(operation, path, std::error_code(error, std::generic_category()));
}

// A hidden name in the same folder, so the final rename stays within one file system.
std::filesystem::path TemporaryName(const std::filesystem::path& path, std::mt19937_64& random) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix) {
        c = kLetters[random() % kLetters.size()];
    }
    return path.parent_path() / ("." + path.filename().string() + "." + suffix + ".tmp");
}

} // namespace

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
    struct stat existing {};
    if (::lstat(path_.c_str(), &existing) == 0) {
        // A link is replaced, not followed; anything else but a regular file is refused rather than removed,
        // since a pipe or device at this name was put there on purpose.
        if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
            throw FileError(FileError::Operation::Create, path_, SpecialFileProblem(existing.st_mode));
        }
    } else if (errno != ENOENT) {
        Fail(FileError::Operation::Create, path_, errno);
    }

    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) | seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = TemporaryName(path_, random);
        // O_EXCL with O_NOFOLLOW: never anything that someone else put at the temporary name.
        file_ = Descriptor(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file_.valid()) {
            return;
        }
        if (errno != EEXIST && errno != EINTR) {
            break;
        }
    }
    const int error = errno;
    temporary_.clear();
    Fail(FileError::Operation::Create, path_, error);
}

OutputFile::~OutputFile() {
    Discard();
}

void OutputFile::Discard() noexcept {
    file_.Close();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

void OutputFile::Write(std::span<const std::byte> bytes) {
    if (!file_.valid()) {
        Fail(FileError::Operation::Write, path_, EBADF);
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(file_.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that makes no progress without an error would loop for ever; the disk is full then.
            const int error = written < 0 ? errno : ENOSPC;
            Discard();
            Fail(FileError::Operation::Write, path_, error);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void OutputFile::Sync() {
    if (!file_.valid()) {
        Fail(FileError::Operation::Write, path_, EBADF);
    }
    if (::fsync(file_.get()) != 0) {
        const int error = errno;
        Discard();
        Fail(FileError::Operation::Write, path_, error);
    }
}

void OutputFile::Close() {
    if (!file_.valid()) {
        return;
    }
    if (file_.Close() != 0 && errno != EINTR) {
        const int error = errno;
        Discard();
        Fail(FileError::Operation::Close, path_, error);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        Discard();
        Fail(FileError::Operation::Close, path_, error);
    }
    temporary_.clear();
}

} // namespace velmar
