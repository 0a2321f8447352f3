// velmar-signal's language: Russian in a Russian locale, English otherwise.
#pragma once

#include <filesystem>

namespace velmar::cli {

// The folder of catalogues for a program in `programFolder`: that of an install (the locale directory beside the
// program's bin/), or else locale/ of the build tree, beside cli/.
std::filesystem::path CatalogueFolder(const std::filesystem::path& programFolder);

// Takes the language from the environment and lets gettext translate every message. Call first in main.
void SpeakUsersLanguage();

} // namespace velmar::cli
