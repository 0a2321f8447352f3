// The error of a file that cannot be created, written, closed or read.
#include "file_error.hpp"

#include <sys/stat.h>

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
    return "cannot use file";
}

std::filesystem::path Absolute(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return absolute.empty() ? path : absolute.lexically_normal();
}

class FileProblemCategoryImpl : public std::error_category {
public:
    const char* name() const noexcept override { return "velmar-file"; }
    std::string message(int value) const override {
        switch (static_cast<FileProblem>(value)) {
        case FileProblem::Fifo:
            return "not a regular file but a named pipe (FIFO), left as it is";
        case FileProblem::Device:
            return "not a regular file but a device, left as it is";
        case FileProblem::Socket:
            return "not a regular file but a socket, left as it is";
        case FileProblem::HelpTooLarge:
            return "larger than 16 MB, far more than any help document; not shown";
        }
        return "unknown file problem";
    }
};

} // namespace

FileError::FileError(Operation operation, const std::filesystem::path& path, std::error_code code)
    : std::runtime_error(Describe(operation) + " \"" + Absolute(path).string() + "\": " + code.message()),
      operation_(operation), path_(Absolute(path)), code_(code) {}

const std::error_category& FileProblemCategory() {
    static const FileProblemCategoryImpl category;
    return category;
}

std::error_code make_error_code(FileProblem problem) {
    return {static_cast<int>(problem), FileProblemCategory()};
}

std::error_code SpecialFileProblem(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return FileProblem::Fifo;
    case S_IFCHR:
    case S_IFBLK:
        return FileProblem::Device;
    case S_IFSOCK:
        return FileProblem::Socket;
    case S_IFDIR:
        return std::make_error_code(std::errc::is_a_directory);
    default:
        return {};
    }
}

} // namespace velmar
