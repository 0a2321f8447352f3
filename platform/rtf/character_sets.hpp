// What a document's font and colour tables define: each font's name, code page and symbol set, each colour; and
// how a byte of text in a font becomes a character.
#pragma once

#include "rtf_reader.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmar::rtf {

struct FontInfo {
    std::string family;
    int code_page = 0; // 0: the document's code page
    bool symbol = false;
    bool wingdings = false;
};

// The character a byte of text stands for in the font (none: the document's font) and the document's code page.
char32_t DecodeByte(unsigned char byte, const FontInfo* font, int document_code_page);

// \fonttbl: entries are defined one at a time (\fN, \fcharsetN, \cpgN, the name up to ';').
class FontTable {
public:
    explicit FontTable(std::size_t max_fonts) : max_fonts_(max_fonts) {}

    void StartEntry(int number);
    void NameByte(unsigned char byte, int document_code_page);
    void NameCharacter(char32_t c); // \uN in a font's name
    void Charset(int charset);
    void CodePage(int code_page);
    void FinishEntry();

    const FontInfo* Find(int number) const {
        const auto it = fonts_.find(number);
        return it != fonts_.end() ? &it->second : nullptr;
    }

private:
    std::size_t max_fonts_;
    std::map<int, FontInfo> fonts_;
    int defining_ = -1;
    FontInfo entry_;
    bool pending_ = false;
};

// \colortbl: a ';' ends each entry; an entry without components is the view's own colour.
class ColorTable {
public:
    explicit ColorTable(std::size_t max_colors) : max_colors_(max_colors) {}

    void Red(int value) { Component(entry_.red, value); }
    void Green(int value) { Component(entry_.green, value); }
    void Blue(int value) { Component(entry_.blue, value); }
    void EndEntry();
    std::optional<Color> At(int index) const;

private:
    void Component(std::uint8_t& component, int value);

    std::size_t max_colors_;
    std::vector<std::optional<Color>> colors_;
    Color entry_;
    bool seen_ = false;
};

} // namespace velmar::rtf
