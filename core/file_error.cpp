// The error of a file that cannot be created, written, closed or read.
#include "file_error.hpp"

namespace velmar {

namespace {

std::string Describe(FileError::Operation operation) {
    switch (operation) {
    case FileError::Operation::Create:
        return "cannot create file";
    case FileError::Operation::Write:
        return "cannot write file";
    case FileError::Operation::Close:
        return "cannot finish writing file";
    case FileError::Operation::Read:
        return "cannot read file";
    }
    // Reached only for a value outside the four enumerators.
    return "cannot use file";
}

// If absolute fails and gives an empty path, the path is kept as given. Otherwise it is
// normalised: "a/../b.txt" in /home/x becomes /home/x/b.txt.
std::filesystem::path Absolute(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return absolute.empty() ? path : absolute.lexically_normal();
}

} // namespace

// The message and path() both use the absolute form, so they name the same file.
FileError::FileError(Operation operation, std::filesystem::path path, std::error_code code)
    : std::runtime_error(Describe(operation) + " \"" + Absolute(path).string() + "\": " + code.message()),
      operation_(operation), path_(Absolute(path)), code_(code) {}

} // namespace velmar
