// Writing a recording with libsndfile: the file opened by us (for the system's reasons), its header kept current.
#include "sound_recording.hpp"

#include "file_error.hpp"
#include "sound_output.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {

namespace {

// A failed call that leaves errno at zero is reported as EIO, so a thrown FileError never carries
// a code that reads as success.
std::error_code SystemError(int error) {
    return {error != 0 ? error : EIO, std::generic_category()};
}

// Why something other than a regular file cannot take a recording.
std::error_code NotAFile(mode_t mode) {
    return S_ISFIFO(mode)                   ? make_error_code(FileProblem::Fifo)
           : S_ISSOCK(mode)                 ? make_error_code(FileProblem::Socket)
           : S_ISCHR(mode) || S_ISBLK(mode) ? make_error_code(FileProblem::Device)
                                            : SystemError(EINVAL);
}

} // namespace

SoundRecording::SoundRecording(std::filesystem::path path) : path_(std::move(path)) {
    struct stat status {};
    // A path that does not exist falls through to be created; a directory goes on so that open
    // gives the system's own reason; a pipe, socket or device is refused before open touches it.
    if (::stat(path_.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        throw FileError(FileError::Operation::Create, path_, NotAFile(status.st_mode));
    }
    // Not blocking in open: a named pipe put at the path just now would wait for a reader that may never come.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        throw FileError(FileError::Operation::Create, path_, SystemError(errno));
    }
    // The path can change between stat and open, so the descriptor actually opened is checked
    // again.
    const bool statFailed = ::fstat(fd, &status) != 0;
    if (statFailed || !S_ISREG(status.st_mode)) {
        const std::error_code code = statFailed ? SystemError(errno) : NotAFile(status.st_mode);
        ::close(fd);
        throw FileError(FileError::Operation::Create, path_, code);
    }
    // Blocking is restored only once the file is known to be regular, and it is emptied here
    // rather than by O_TRUNC in open, so a refused path is never truncated.
    if (::fcntl(fd, F_SETFL, 0) != 0 || ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileError(FileError::Operation::Create, path_, SystemError(error));
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(kSoundRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Cleared so that a libsndfile failure which sets no errno becomes EIO.
    errno = 0;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
        const int error = errno;
        ::close(fd);
        throw FileError(FileError::Operation::Create, path_, SystemError(error));
    }
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
}

SoundRecording::~SoundRecording() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

bool SoundRecording::Write(std::span<const std::int16_t> samples) {
    if (file_ == nullptr) {
        return false;
    }
    // For example, with samples_ at kMaxSamples - 10 and 100 samples given, count is 10, those 10
    // are written and Write returns false.
    const std::uint64_t room = kMaxSamples - samples_;
    const auto count = static_cast<sf_count_t>(std::min<std::uint64_t>(room, samples.size()));
    errno = 0;
    const sf_count_t written = count > 0 ? sf_write_short(file_, samples.data(), count) : 0;
    if (written != count) {
        const int error = errno;
        // Samples written before the failure are counted anyway, so samples() matches what the
        // file holds.
        samples_ += static_cast<std::uint64_t>(std::max<sf_count_t>(written, 0)); // the header counts them too
        throw FileError(FileError::Operation::Write, path_, SystemError(error));
    }
    samples_ += static_cast<std::uint64_t>(written);
    return static_cast<std::uint64_t>(count) == samples.size();
}

void SoundRecording::Close() {
    if (file_ == nullptr) {
        return;
    }
    errno = 0;
    const int result = sf_close(file_);
    // Cleared before any throw, so a second Close and the destructor do not close the file again.
    file_ = nullptr;
    if (result != 0) {
        throw FileError(FileError::Operation::Close, path_, SystemError(errno));
    }
}

} // namespace velmar
