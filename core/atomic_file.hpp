// Replacing a file as a whole: the new content goes to a temporary file beside it, which is renamed over the old one.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace velmar {

// Writes bytes to a temporary file in the folder of path, flushes it to the disk and renames it over path, so a
// full disk, a crash or a power cut leaves either the old file or the new one, never a part. A symbolic link is
// followed (the file it names is replaced). The new file keeps the old one's permissions, or gets the usual
// ones. Throws FileError naming path; the old file is then untouched and the temporary file removed. A target
// that exists but is no regular file (a directory, a device) is refused: a rename would replace the device.
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The reason given for a target that is not a regular file.
std::error_code NotARegularFileError();

} // namespace velmar
