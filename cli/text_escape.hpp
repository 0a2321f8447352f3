// Safe forms of untrusted text (file names) for a terminal and for JSON.
#pragma once

#include <string>
#include <string_view>

namespace velmar::cli {

// The text with control characters (C0, DEL, C1) and bytes that are not valid UTF-8 written as \xNN, so that a
// file name cannot move the cursor, change colours or retitle the terminal. Valid UTF-8 passes unchanged.
std::string TerminalSafe(std::string_view text);

// A JSON string literal, quotes included: valid UTF-8 is kept, each byte that is not valid UTF-8 becomes
// U+FFFD, control characters are escaped. Always valid JSON.
std::string JsonString(std::string_view text);

} // namespace velmar::cli
