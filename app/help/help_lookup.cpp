// Where the window finds its help documents.
#include "help_lookup.hpp"

namespace velmar {

std::vector<std::filesystem::path> HelpSearchFolders(const std::filesystem::path& programFolder) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    // Without a working directory (removed while the program ran) that place is skipped, not an error.
    std::filesystem::path working = std::filesystem::current_path(error);
    if (!error) {
        folders.push_back(std::move(working));
    }
    folders.push_back((programFolder / VELMAR_HELP_FROM_BINDIR).lexically_normal());
    folders.push_back((programFolder / ".." / "help").lexically_normal());
    return folders;
}

std::optional<std::filesystem::path> FindHelpFile(std::string_view name,
                                                  const std::vector<std::filesystem::path>& folders) {
    for (const std::filesystem::path& folder : folders) {
        std::filesystem::path candidate = folder / name;
        std::error_code error;
        // symlink_status: a link that leads nowhere is still found, so that loading it names the problem.
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace velmar
