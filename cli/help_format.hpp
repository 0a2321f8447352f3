// The layout of velmar-signal's --help (command_line.cpp): lines of at most 80 columns, descriptions in a column of
// their own.
#pragma once

#include <cstddef>
#include <string>

namespace velmar::cli {

inline constexpr std::size_t kHelpWidth = 80;      // the widest a help line gets
inline constexpr std::size_t kHelpNameColumn = 30; // where descriptions start

// Breaks text into lines of at most width characters (UTF-8 characters, not bytes) at spaces; line breaks in
// text stay, and every line after the first starts with indent spaces. A word longer than a line stands alone.
std::string WrapText(const std::string& text, std::size_t width, std::size_t indent = 0);

} // namespace velmar::cli
