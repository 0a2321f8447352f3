// A file opened for writing whose every write and whose close are checked; it closes itself when dropped.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace velmar {

class OutputFile {
public:
    // Creates the file or truncates it; throws FileError naming the path and the reason.
    explicit OutputFile(std::filesystem::path path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all bytes, retrying short writes; a failure or a write that makes no progress throws.
    void Write(std::span<const std::byte> bytes);
    void Write(std::string_view text) { Write(std::as_bytes(std::span(text.data(), text.size()))); }

    // Closes the file, reporting what the system reports at close (deferred write errors among them).
    void Close();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace velmar
