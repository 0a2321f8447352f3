// Writing a whole file through a temporary file in the same folder and a rename.
#include "atomic_file.hpp"

#include "file_error.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {

namespace {

class FileCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "velmar-file"; }
    std::string message(int) const override { return "not a regular file"; }
};

std::error_code Errno(int error) {
    return {error, std::generic_category()};
}

// Closes the temporary file and removes it unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& target, mode_t mode) {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = target;
            path_.replace_filename("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter++) + "-" + std::to_string(random() % 1000000) + ".tmp");
            do {
                fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            } while (fd_ < 0 && errno == EINTR);
            if (fd_ >= 0 || errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            throw FileError(FileError::Operation::Create, target, Errno(errno));
        }
    }
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!renamed_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Closes the descriptor; returns the error that close reports, or 0.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) != 0 && errno != EINTR ? errno : 0;
    }
    void Renamed() { renamed_ = true; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool renamed_ = false;
};

} // namespace

std::error_code NotARegularFileError() {
    static const FileCategory category;
    return {1, category};
}

void ReplaceFileAtomically(const std::filesystem::path& requested, std::string_view bytes) {
    std::filesystem::path path = requested;
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
        if (!error) {
            path = resolved;
        }
    }

    mode_t mode = 0666; // reduced by the umask on creation
    bool keepMode = false;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            throw FileError(FileError::Operation::Create, requested, Errno(EISDIR));
        }
        if (!S_ISREG(old.st_mode)) {
            throw FileError(FileError::Operation::Create, requested, NotARegularFileError());
        }
        mode = old.st_mode & 07777;
        keepMode = true;
    }

    TemporaryFile temporary(path, mode);
    if (keepMode) {
        // The old file's permissions exactly, not reduced by the umask.
        ::fchmod(temporary.fd(), mode);
    }
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t written = ::write(temporary.fd(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw FileError(FileError::Operation::Write, requested, Errno(written < 0 ? errno : ENOSPC));
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Without the flush a crash soon after the rename could leave an empty file under the old name.
    if (::fsync(temporary.fd()) != 0) {
        throw FileError(FileError::Operation::Write, requested, Errno(errno));
    }
    if (const int closeError = temporary.Close(); closeError != 0) {
        throw FileError(FileError::Operation::Close, requested, Errno(closeError));
    }
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
        throw FileError(FileError::Operation::Write, requested, Errno(errno));
    }
    temporary.Renamed();
    // The rename itself reaches the disk with the folder; a folder that cannot be flushed changes nothing above.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

} // namespace velmar
