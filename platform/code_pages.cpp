// Single-byte code pages of RTF text decoded through iconv, and the code page each RTF font charset stands for.
#include "code_pages.hpp"

#include <array>
#include <cstdint>
#include <iconv.h>
#include <string>

namespace velmar {

namespace {

using UpperHalf = std::array<std::uint16_t, 128>;

// The upper half of a page as iconv decodes it, one byte at a time; a byte iconv rejects, or cannot open the page
// for, becomes U+FFFD. Documents are decoded a byte at a time, so they look bytes up in this table, read once per
// page, rather than calling iconv for each.
UpperHalf ReadUpperHalf(int code_page) {
    UpperHalf upper;
    upper.fill(0xFFFD);
    const std::string name = "CP" + std::to_string(code_page);
    iconv_t converter = iconv_open("UTF-32LE", name.c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is how iconv_open reports failure
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return upper;
    }
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(byte);
        char* in_next = &in;
        std::size_t in_left = 1;
        std::array<unsigned char, 16> out{};
        char* out_next = reinterpret_cast<char*>(out.data());
        std::size_t out_left = out.size();
        const bool decoded = iconv(converter, &in_next, &in_left, &out_next, &out_left) != static_cast<std::size_t>(-1);
        // Pages with combining marks (1255, 1258) hold a letter back until they see what follows: flush it.
        iconv(converter, nullptr, nullptr, &out_next, &out_left);
        if (decoded && out.size() - out_left == 4) {
            const std::uint32_t code_point =
                out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::uint32_t>(out[3]) << 24);
            if (code_point <= 0xFFFF) {
                upper[byte - 0x80] = static_cast<std::uint16_t>(code_point);
            }
        }
    }
    iconv_close(converter);
    return upper;
}

// Each page's table, read on first use.
template <int CodePage> const std::uint16_t* UpperHalfOf() {
    static const UpperHalf upper = ReadUpperHalf(CodePage);
    return upper.data();
}

} // namespace

const std::uint16_t* CodePageUpperHalf(int code_page) {
    switch (code_page) {
    case 437:
        return UpperHalfOf<437>();
    case 850:
        return UpperHalfOf<850>();
    case 866:
        return UpperHalfOf<866>();
    case 874:
        return UpperHalfOf<874>();
    case 1250:
        return UpperHalfOf<1250>();
    case 1251:
        return UpperHalfOf<1251>();
    case 1252:
        return UpperHalfOf<1252>();
    case 1253:
        return UpperHalfOf<1253>();
    case 1254:
        return UpperHalfOf<1254>();
    case 1255:
        return UpperHalfOf<1255>();
    case 1256:
        return UpperHalfOf<1256>();
    case 1257:
        return UpperHalfOf<1257>();
    case 1258:
        return UpperHalfOf<1258>();
    default:
        return nullptr;
    }
}

int CodePageOfCharset(int charset) {
    switch (charset) {
    case 0:  // ANSI
    case 1:  // default
    case 77: // Mac Roman, read as its closest Windows page
        return 1252;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
    case 179:
    case 180:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255: // OEM
        return 850;
    default:
        return 0;
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string DecodeCodePage(std::string_view bytes, int code_page) {
    const std::uint16_t* upper = CodePageUpperHalf(code_page);
    if (upper == nullptr) {
        upper = CodePageUpperHalf(1252);
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        AppendUtf8(out, byte < 0x80 ? byte : upper[byte - 0x80]);
    }
    return out;
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2, c = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3, c = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4, c = b & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

std::string DecodePlainText(std::string_view bytes) {
    std::string text;
    if (IsValidUtf8(bytes)) {
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            bytes.remove_prefix(3);
        }
        text = bytes;
    } else {
        text = DecodeCodePage(bytes, 1251);
    }
    // NUL is no text: editors pad files with it, and the view would show each as a glyph.
    std::erase(text, '\0');
    return text;
}

} // namespace velmar
