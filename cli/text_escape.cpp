// Escaping of file names for the terminal and for JSON.
#include "text_escape.hpp"

#include <cstdint>
#include <cstdio>

namespace velmar::cli {

namespace {

// Length of the valid UTF-8 sequence at text[at], or 0 if the byte there does not start one.
std::size_t Utf8Length(std::string_view text, std::size_t at, char32_t* codePoint) {
    // Bytes are read as unsigned char so that the bit tests below work on bytes 0x80..0xFF
    // whatever the signedness of char.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (first < 0x80) {
        *codePoint = first;
        return 1;
    }
    // The lead byte gives the length and its own payload bits; minimum is the smallest code point
    // that needs that length. Example: C3 A9 gives length 2 and value 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9, which is at least 0x80, so it is accepted.
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        value = first & 0x1F;
        minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        value = first & 0x0F;
        minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        value = first & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or a byte 0xF8..0xFF cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid instead of reading past the end.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Each following byte must be 10xxxxxx. On a mismatch the callers handle only the lead
        // byte and look at the next byte afresh.
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if (value < minimum || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return 0;
    }
    *codePoint = value;
    return length;
}

std::string Hex(unsigned value, const char* format) {
    char text[16];
    // The formats used here give at most six characters, well within the buffer.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string TerminalSafe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8Length(text, at, &codePoint);
        // Only the one bad byte is escaped, so a valid character right after it is still kept.
        if (length == 0) {
            safe += Hex(static_cast<unsigned char>(text[at]), "\\x%02X");
            ++at;
            continue;
        }
        // A C1 control is escaped byte by byte, both of its UTF-8 bytes: U+009B becomes \xC2\x9B.
        if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0)) {
            for (std::size_t i = 0; i < length; ++i) {
                safe += Hex(static_cast<unsigned char>(text[at + i]), "\\x%02X");
            }
        } else {
            safe.append(text.substr(at, length));
        }
        at += length;
    }
    return safe;
}

std::string JsonString(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8Length(text, at, &codePoint);
        if (length == 0) {
            // Each invalid byte becomes its own replacement character, so two bad bytes give two.
            quoted += "\\uFFFD";
            ++at;
            continue;
        }
        // Quote and backslash are the printable characters that must be escaped inside a JSON
        // string.
        if (codePoint == '"' || codePoint == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(codePoint);
        } else if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0)) {
            quoted += Hex(static_cast<unsigned>(codePoint), "\\u%04X");
        } else {
            quoted.append(text.substr(at, length));
        }
        at += length;
    }
    return quoted + "\"";
}

} // namespace velmar::cli
