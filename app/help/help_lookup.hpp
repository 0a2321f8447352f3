// Where the window finds its help documents: the working directory, the data directory, the build tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace velmar {

// The folders searched for a help document, in order: the working directory (a file there wins), the data
// directory found relative to the program's folder (so an install works wherever it is unpacked or moved), and
// help/ beside the program's folder, where the build tree keeps the exported documents.
std::vector<std::filesystem::path> HelpSearchFolders(const std::filesystem::path& programFolder);

// The path of the file of that name in the first folder that has one (of any kind: a file that cannot be read
// is found and reported when it is loaded), or nothing when no folder has it.
std::optional<std::filesystem::path> FindHelpFile(std::string_view name,
                                                  const std::vector<std::filesystem::path>& folders);

} // namespace velmar
