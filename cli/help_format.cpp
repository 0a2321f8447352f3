#include "help_format.hpp"

#include <sstream>
#include <vector>

namespace velmar::cli {
namespace {

std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return count;
}

} // namespace

std::string WrapText(const std::string& text, std::size_t width, std::size_t indent) {
    std::string wrapped;
    const std::string margin(indent, ' ');
    std::istringstream paragraphs(text);
    std::string paragraph;
    bool firstLine = true;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word;
        std::string line;
        std::size_t length = 0;
        const auto endLine = [&] {
            wrapped += (firstLine ? "" : "\n" + margin) + line;
            firstLine = false;
            line.clear();
            length = 0;
        };
        bool any = false;
        while (words >> word) {
            const std::size_t wordLength = CharacterCount(word);
            if (length > 0 && length + 1 + wordLength > width) {
                endLine();
            }
            line += (length > 0 ? " " : "") + word;
            length += (length > 0 ? 1 : 0) + wordLength;
            any = true;
        }
        if (any || !firstLine) {
            endLine();
        }
    }
    return wrapped;
}

HelpFormat::HelpFormat() {
    column_width(kHelpNameColumn);
}

std::string HelpFormat::make_description(const CLI::App* app) const {
    const std::string description = CLI::Formatter::make_description(app);
    return description.empty() ? description : WrapText(description, kHelpWidth) + "\n";
}

std::string HelpFormat::make_subcommand(const CLI::App* sub) const {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true),
                             WrapText(sub->get_description(), kHelpWidth - kHelpNameColumn), kHelpNameColumn);
    return out.str();
}

// A positional argument's name says it all; the parser's own labels ("TEXT ... REQUIRED") would only repeat the
// usage line in its words.
std::string HelpFormat::make_option_opts(const CLI::Option* option) const {
    return option->nonpositional() ? CLI::Formatter::make_option_opts(option) : std::string();
}

std::string HelpFormat::make_option_desc(const CLI::Option* option) const {
    return WrapText(CLI::Formatter::make_option_desc(option), kHelpWidth - kHelpNameColumn);
}

} // namespace velmar::cli
