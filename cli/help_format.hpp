// HelpFormat: velmar-signal's --help laid out for an 80-column terminal and for help2man: option names in a
// column of their own, descriptions wrapped beside it, no parser labels after positional arguments.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace velmar::cli {

inline constexpr std::size_t kHelpWidth = 80;      // the widest a help line gets
inline constexpr std::size_t kHelpNameColumn = 30; // where descriptions start

// Breaks text into lines of at most width characters (UTF-8 characters, not bytes) at spaces; line breaks in
// text stay, and every line after the first starts with indent spaces. A word longer than a line stands alone.
std::string WrapText(const std::string& text, std::size_t width, std::size_t indent = 0);

class HelpFormat : public CLI::Formatter {
public:
    HelpFormat();
    std::string make_description(const CLI::App* app) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
};

} // namespace velmar::cli
