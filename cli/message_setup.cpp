// velmar-signal's language through gettext, with the catalogue found relative to the program.
#include "message_setup.hpp"

#include "message_language.hpp"

#include <clocale>
#include <libintl.h>

namespace velmar::cli {

namespace {

constexpr const char* kDomain = "velmar-signal";

const char* Translate(const char* english) {
    return dgettext(kDomain, english);
}

} // namespace

std::filesystem::path CatalogueFolder(const std::filesystem::path& programFolder) {
    // Installed, the catalogue lies in the locale directory at the same place relative to bin/ as at build time
    // (so a relocated install finds it too); in the build tree, velmar-signal in cli/ finds it in locale/.
    const std::filesystem::path installed = (programFolder / VELMAR_LOCALE_FROM_BINDIR).lexically_normal();
    std::error_code error;
    if (std::filesystem::exists(installed / "ru" / "LC_MESSAGES" / "velmar-signal.mo", error)) {
        return installed;
    }
    return (programFolder / ".." / "locale").lexically_normal();
}

void SpeakUsersLanguage() {
    // Only the language and the character set come from the environment (gettext writes in the locale's character
    // set); numbers, times and sorting stay as in the C locale, so output that scripts read does not change.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        bindtextdomain(kDomain, CatalogueFolder(program.parent_path()).c_str());
    }
    SetTranslator(&Translate);
}

} // namespace velmar::cli
