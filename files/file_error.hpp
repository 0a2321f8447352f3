// The error of a file that cannot be created, written or closed: it names the full path and the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmar {

class FileError : public std::runtime_error {
public:
    enum class Operation { Create, Write, Close, Read };

    FileError(Operation operation, const std::filesystem::path& path, std::error_code code);

    Operation operation() const { return operation_; }
    const std::filesystem::path& path() const { return path_; }
    std::error_code code() const { return code_; }

private:
    Operation operation_;
    std::filesystem::path path_;
    std::error_code code_;
};

// Reasons that are ours rather than the system's: something other than a regular file has the name, or a
// document is larger than anything worth showing. Their codes are in FileProblemCategory().
enum class FileProblem {
    Fifo = 1,     // a named pipe: opening it would wait for a writer or reader that may never come
    Device,       // a character or block device: it may never end (/dev/zero) or block
    Socket,       // a socket: nothing to read or write as a file
    HelpTooLarge, // a help document above kMaxHelpFileBytes
};

inline constexpr std::uintmax_t kMaxHelpFileBytes = 16u << 20;

const std::error_category& FileProblemCategory();
std::error_code make_error_code(FileProblem problem);

// The problem of a file type that is neither a regular file nor a directory nor a symbolic link, from
// a stat mode (S_IFIFO, S_IFCHR, S_IFBLK, S_IFSOCK).
std::error_code SpecialFileProblem(unsigned mode);

} // namespace velmar

template <> struct std::is_error_code_enum<velmar::FileProblem> : std::true_type {};
