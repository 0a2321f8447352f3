// A file written under a temporary name beside its final one and renamed over that name only when complete.
#pragma once

#include "descriptor.hpp"

#include <filesystem>
#include <span>
#include <string_view>

namespace velmar {

// What stands at the name is never written through: a regular file or a symbolic link there is replaced
// when the new file is complete (the link's target stays as it is), and until then the earlier file stays
// whole; a directory, named pipe, device or socket there is refused and left as it is. A failure anywhere
// removes the temporary file, so the name holds either the earlier file or the complete new one.
class OutputFile {
public:
    // Checks what has the name and creates the temporary file; throws FileError (Create) naming the path and
    // the reason.
    explicit OutputFile(std::filesystem::path path);
    // Without Close, the temporary file is removed and the earlier file stays.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all bytes, retrying short writes; a failure or a write that makes no progress throws (Write).
    void Write(std::span<const std::byte> bytes);
    void Write(std::string_view text) { Write(std::as_bytes(std::span(text.data(), text.size()))); }

    // Flushes what was written to the disk (fsync), so that a crash or power cut soon after Close cannot leave an
    // empty or partial file under the name; throws FileError (Write). Worth its time for small files kept long.
    void Sync();

    // Closes the temporary file, reporting what the system reports at close (deferred write errors among
    // them), and renames it over the name; throws FileError (Close) with the earlier file left in place.
    void Close();

    const std::filesystem::path& path() const { return path_; }

private:
    void Discard() noexcept;

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    Descriptor file_;
};

} // namespace velmar
