// Reading a whole regular file of bounded size, refusing anything else with the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmar {

// A regular file larger than the reader's bound: its size as seen (when it grew while being read, the bytes
// read so far, one more than the bound).
class FileTooLargeError : public std::runtime_error {
public:
    FileTooLargeError(const std::filesystem::path& path, std::uintmax_t size, std::uintmax_t limit);

    std::uintmax_t size() const { return size_; }
    std::uintmax_t limit() const { return limit_; }

private:
    std::uintmax_t size_;
    std::uintmax_t limit_;
};

// The bytes of a regular file of at most `limit` bytes. The file is opened without blocking and without taking
// a terminal, so a named pipe or device given by mistake is refused at once instead of hanging the program:
// FileError (Read) names the path and the reason (the system's, a directory, or a FileProblem for a pipe,
// device or socket); FileTooLargeError a file larger than the limit, also one that grows past it while read.
std::string ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit);

} // namespace velmar
