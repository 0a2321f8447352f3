// Writing a growing WAVE file: opened by us with the system's reasons, data written in place, header kept current.
#include "wave_writer.hpp"

#include "file_error.hpp"
#include "wave_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmar {

namespace {

std::error_code SystemError(int error) {
    return {error != 0 ? error : EIO, std::generic_category()};
}

// Why something other than a regular file cannot take a WAVE file.
std::error_code NotAFile(mode_t mode) {
    return S_ISFIFO(mode)                   ? make_error_code(FileProblem::Fifo)
           : S_ISSOCK(mode)                 ? make_error_code(FileProblem::Socket)
           : S_ISCHR(mode) || S_ISBLK(mode) ? make_error_code(FileProblem::Device)
                                            : SystemError(EINVAL);
}

} // namespace

WaveWriter::WaveWriter(std::filesystem::path path) : path_(std::move(path)) {
    struct stat status {};
    if (::stat(path_.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        throw FileError(FileError::Operation::Create, path_, NotAFile(status.st_mode));
    }
    // Not blocking in open: a named pipe put at the path just now would wait for a reader that may never come.
    fd_ = Descriptor(::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd_.valid()) {
        throw FileError(FileError::Operation::Create, path_, SystemError(errno));
    }
    const bool statFailed = ::fstat(fd_.get(), &status) != 0;
    if (statFailed || !S_ISREG(status.st_mode)) {
        throw FileError(FileError::Operation::Create, path_,
                        statFailed ? SystemError(errno) : NotAFile(status.st_mode));
    }
    if (::fcntl(fd_.get(), F_SETFL, 0) != 0 || ::ftruncate(fd_.get(), 0) != 0) {
        throw FileError(FileError::Operation::Create, path_, SystemError(errno));
    }
    const auto header = WaveHeader(0);
    std::size_t done = 0;
    if (const int error = WriteAt(header.data(), header.size(), 0, done); error != 0) {
        throw FileError(FileError::Operation::Create, path_, SystemError(error));
    }
}

std::size_t WaveWriter::Append(std::span<const std::int16_t> samples) {
    if (!fd_.valid()) {
        return 0;
    }
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxWaveSamples - samples_, samples.size()));
    if (count == 0) {
        return 0;
    }
    std::vector<std::byte> bytes;
    AppendWaveData(bytes, samples.first(count));
    std::size_t done = 0;
    const int error = WriteAt(bytes.data(), bytes.size(), kWaveHeaderSize + 2 * samples_, done);
    samples_ += done / 2;
    if (error != 0) {
        // Half a sample at the end would leave the sizes of the header and the file apart.
        if (done % 2 != 0) {
            (void)::ftruncate(fd_.get(), static_cast<off_t>(kWaveHeaderSize + 2 * samples_));
        }
        WriteHeader();
        throw FileError(FileError::Operation::Write, path_, SystemError(error));
    }
    WriteHeader();
    return count;
}

void WaveWriter::Close() {
    if (fd_.valid() && fd_.Close() != 0) {
        throw FileError(FileError::Operation::Close, path_, SystemError(errno));
    }
}

void WaveWriter::WriteHeader() {
    const auto header = WaveHeader(static_cast<std::uint32_t>(samples_));
    std::size_t done = 0;
    if (const int error = WriteAt(header.data(), header.size(), 0, done); error != 0) {
        throw FileError(FileError::Operation::Write, path_, SystemError(error));
    }
}

int WaveWriter::WriteAt(const void* data, std::size_t size, std::uint64_t offset, std::size_t& done) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    done = 0;
    while (done < size) {
        const ssize_t written = ::pwrite(fd_.get(), bytes + done, size - done, static_cast<off_t>(offset + done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace velmar
