// The error of a file that cannot be created, written, closed or read.
#include "file_error.hpp"

#include "message_language.hpp"

#include <sys/stat.h>

namespace velmar {

namespace {

std::string Describe(FileError::Operation operation) {
    switch (operation) {
    case FileError::Operation::Create:
        return Tr("cannot create file");
    case FileError::Operation::Write:
        return Tr("cannot write file");
    case FileError::Operation::Close:
        return Tr("cannot finish writing file");
    case FileError::Operation::Read:
        return Tr("cannot read file");
    }
    // This is reached only for a value outside the four enumerators.
    return Tr("cannot use file");
}

// When absolute fails it gives an empty path, and then the path is shown as it was given.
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
            return Tr("not a regular file but a named pipe (FIFO), left as it is");
        case FileProblem::Device:
            return Tr("not a regular file but a device, left as it is");
        case FileProblem::Socket:
            return Tr("not a regular file but a socket, left as it is");
        // 16 MB here is 16u << 20, the same as kMaxHelpFileBytes.
        case FileProblem::HelpTooLarge:
            return Tr("larger than 16 MB, far more than any help document; not shown");
        }
        return Tr("unknown file problem");
    }
};

// The system's reasons in the program's language, ours as our category words them.
std::string Reason(std::error_code code) {
    // Generic and system codes go through SystemReason. Codes of FileProblemCategory, such as
    // FileProblem::Fifo, use the message above.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return SystemReason(code.value());
    }
    return code.message();
}

} // namespace

// The message has the form: description, the quoted absolute path, then a colon and the reason.
FileError::FileError(Operation operation, const std::filesystem::path& path, std::error_code code)
    : std::runtime_error(Describe(operation) + " \"" + Absolute(path).string() + "\": " + Reason(code)),
      operation_(operation), path_(Absolute(path)), code_(code) {}

const std::error_category& FileProblemCategory() {
    // A function-local static is created once, so every code of this category compares equal by
    // category.
    static const FileProblemCategoryImpl category;
    return category;
}

// With the is_error_code_enum specialization, this lets a FileProblem convert to std::error_code
// implicitly, as the returns below rely on.
std::error_code make_error_code(FileProblem problem) {
    return {static_cast<int>(problem), FileProblemCategory()};
}

// Only the type bits of the mode count. A regular file or a link gives an empty code, which tests
// false, and a directory gives is_a_directory.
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
