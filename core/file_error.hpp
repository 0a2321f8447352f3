// The error of a file that cannot be created, written or closed: it names the full path and the system's reason.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmar {

class FileError : public std::runtime_error {
public:
    enum class Operation { Create, Write, Close, Read };

    FileError(Operation operation, std::filesystem::path path, std::error_code code);

    Operation operation() const { return operation_; }
    const std::filesystem::path& path() const { return path_; }
    std::error_code code() const { return code_; }

private:
    Operation operation_;
    std::filesystem::path path_;
    std::error_code code_;
};

} // namespace velmar
