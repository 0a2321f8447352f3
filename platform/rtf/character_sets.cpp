// Fonts, their code pages and symbol sets, and colours of an RTF document.
#include "character_sets.hpp"

#include "code_pages.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace velmar::rtf {

namespace {

// The limit is checked before each append, so a name can end a few bytes past it when its last
// character takes several bytes.
constexpr std::size_t kMaxFontNameBytes = 256;

// Bullets of the symbol fonts as Unicode; other symbol bytes are read as Western text.
char32_t SymbolFontCharacter(unsigned char byte, bool wingdings) {
    if (wingdings) {
        switch (byte) {
        case 0x6C:
            return 0x25CF;
        case 0x6E:
            return 0x25A0;
        case 0x71:
            return 0x2751;
        case 0x76:
            return 0x2756;
        case 0xA7:
            return 0x25AA;
        case 0xD8:
            return 0x27A2;
        case 0xFC:
            return 0x2714;
        default:
            break;
        }
    } else if (byte == 0xB7) {
        return 0x2022;
    }
    // Bytes not listed above are read through the 1252 table; bytes below 0x80 stand for
    // themselves.
    const std::uint16_t* western = CodePageUpperHalf(1252);
    return byte < 0x80 ? byte : western[byte - 0x80];
}

} // namespace

char32_t DecodeByte(unsigned char byte, const FontInfo* font, int document_code_page) {
    if (byte < 0x80) {
        return byte;
    }
    // A symbol font's bytes never go through a code page.
    if (font != nullptr && font->symbol) {
        return SymbolFontCharacter(byte, font->wingdings);
    }
    // The font's own code page, when it set one, wins over the document's; a page without a table
    // falls back to 1252.
    const std::uint16_t* upper =
        CodePageUpperHalf(font != nullptr && font->code_page != 0 ? font->code_page : document_code_page);
    if (upper == nullptr) {
        upper = CodePageUpperHalf(1252);
    }
    return upper[byte - 0x80];
}

void FontTable::StartEntry(int number) {
    FinishEntry();
    defining_ = number;
    entry_ = FontInfo{};
    pending_ = true;
}

void FontTable::NameByte(unsigned char byte, int document_code_page) {
    // A ';' ends the entry even when it has no name, and does nothing when no entry is open, since
    // FinishEntry then returns at once.
    if (byte == ';') {
        FinishEntry();
        return;
    }
    if (!pending_ || entry_.family.size() >= kMaxFontNameBytes) {
        return;
    }
    if (byte < 0x80) {
        entry_.family.push_back(static_cast<char>(byte));
    } else {
        // Each byte is decoded on its own, in the entry's code page, or in the document's when the
        // entry has none.
        const int page = entry_.code_page != 0 ? entry_.code_page : document_code_page;
        entry_.family += DecodeCodePage(std::string_view(reinterpret_cast<const char*>(&byte), 1), page);
    }
}

void FontTable::NameCharacter(char32_t c) {
    if (entry_.family.size() < kMaxFontNameBytes) {
        AppendUtf8(entry_.family, c);
    }
}

void FontTable::Charset(int charset) {
    if (charset == 2) {
        entry_.symbol = true;
    } else if (entry_.code_page == 0) {
        // This applies only when no page is set yet; a \cpg decides whether it comes before or
        // after, because CodePage overwrites without checking.
        entry_.code_page = CodePageOfCharset(charset);
    }
}

void FontTable::CodePage(int code_page) {
    // A code page with no table is ignored, which leaves whatever \fcharset gave.
    if (CodePageUpperHalf(code_page) != nullptr) {
        entry_.code_page = code_page;
    }
}

void FontTable::FinishEntry() {
    if (!pending_) {
        return;
    }
    pending_ = false;
    // Trimmed by building a new string: erasing the front in place trips a false -Wrestrict of GCC 12 at -O3.
    std::string& family = entry_.family;
    const std::size_t first = family.find_first_not_of(' ');
    family = first == std::string::npos
                 ? std::string()
                 : std::string(std::string_view(family).substr(first, family.find_last_not_of(' ') - first + 1));
    // Old Windows installed script variants of a font under their own names ("Arial CYR"); the fonts of
    // today cover those scripts under the plain name.
    for (std::string_view suffix : {" CYR", " Cyr", " CE", " Greek", " Tur", " Baltic"}) {
        // At most one suffix is removed, so "Arial CYR" becomes "Arial".
        if (family.size() > suffix.size() && family.ends_with(suffix)) {
            family.resize(family.size() - suffix.size());
            break;
        }
    }
    entry_.wingdings = entry_.symbol && family.find("Wingdings") != std::string::npos;
    // Past max_fonts_, new numbers are dropped but a number already stored is still redefined:
    // with max 2 and fonts 0 and 1 stored, \f2 is ignored and a second \f1 replaces the first.
    if (fonts_.size() < max_fonts_ || fonts_.contains(defining_)) {
        fonts_[defining_] = std::move(entry_);
    }
    entry_ = FontInfo{};
}

void ColorTable::Component(std::uint8_t& component, int value) {
    // Out-of-range values are clamped, so 300 gives 255 and -5 gives 0.
    component = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    seen_ = true;
}

void ColorTable::EndEntry() {
    if (colors_.size() < max_colors_) {
        // An entry that set no component is stored as nothing, which means the view's own colour;
        // past max_colors_ entries are dropped, but the pending entry is still reset.
        colors_.push_back(seen_ ? std::optional<Color>(entry_) : std::nullopt);
    }
    entry_ = Color{};
    seen_ = false;
}

std::optional<Color> ColorTable::At(int index) const {
    // An index outside the table reads the same as an entry without components.
    if (index < 0 || static_cast<std::size_t>(index) >= colors_.size()) {
        return std::nullopt;
    }
    return colors_[index];
}

} // namespace velmar::rtf
