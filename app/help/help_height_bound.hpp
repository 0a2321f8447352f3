// An upper bound of a help document's laid-out height, so a document is cut before the height at which Qt's
// layout stalls.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <memory>
#include <string_view>

namespace velmar {

// Qt lays an unpaged document out as one page 8,388,607 pixels tall, and its layout stalls (for minutes or for
// good) on a line or picture that reaches that height. A document is therefore built only as long as an upper bound
// of its laid-out height stays within kMaxDocumentHeight; the rest is cut, and kDocumentCut says so. The bound takes
// every character as wide as three times its line's height (about 3.5 em; the font's widest glyph when wider),
// every wrapped line as half empty and an empty paragraph as a line, so it over-estimates ordinary prose about
// tenfold, while short lines (a line break each, as in a list) are counted as they are: 460,000 lines of 10 pt text
// (6.9 million pixels) still fit. A character the font lacks counts four times as tall and wide (another font
// draws it).
inline constexpr double kMaxDocumentHeight = 7'500'000.0;
inline constexpr std::string_view kDocumentCut = "[дальше справка не показана: она слишком длинная]";

// What bounds the height of a run of text: the tallest line its characters may make and the widest they may be.
struct TextMetrics {
    double lineHeight = 0;
    double advance = 0; // per character
    std::shared_ptr<const QFontMetricsF> font;

    // A character the font lacks comes from another font, whose lines may be taller and glyphs wider (Tibetan
    // stacks, say); below U+0530 (Latin, Greek, Cyrillic) every font the view may pick has the characters.
    bool Foreign(char32_t c) const { return c >= 0x530 && !font->inFontUcs4(c); }
};

// How much taller and wider than the font's own a character from another font is taken to be.
inline constexpr double kForeignFactor = 4.0; // colour emoji at 10 points make lines about three times as tall

TextMetrics MeasureFont(const QFont& font, bool shifted);

// An upper bound of the lines a paragraph takes at a width: a segment (up to a line break) no wider than the width
// takes one line; word wrap fills each line of a longer one but its last at least half (a word that does not fit
// goes to the next line, a longer one is broken anywhere), and every line holds at least one character.
struct LineBound {
    double segments = 1;
    double widest = 0;     // segment
    double segment = 0;    // advance of the segment being written
    double advance = 0;    // of all characters and pictures, as wide as they may be
    double characters = 0; // characters and pictures

    void Add(double width) {
        segment += width;
        widest = std::max(widest, segment);
        advance += width;
        characters += 1;
    }
    void Break() {
        ++segments;
        segment = 0;
    }
    // A tab goes to a stop anywhere up to the line's end, so what follows it may need a line more.
    void Tab() {
        Break();
        ++segments;
    }
    double Lines(double width) const {
        if (widest <= width) {
            return segments;
        }
        return segments + (width > 1 ? std::min(2.0 * advance / width, characters) : characters);
    }
};

// An upper bound of the height of what has been written into one block (Qt's unit of layout) so far.
struct BlockBound {
    LineBound lines;
    double lineHeight = 0; // of the tallest text
    double pictures = 0;   // heights of the pictures, each as if on a line of its own
    double done = 0;       // of the blocks before in the same cell or flow

    void AddText(const QString& text, const TextMetrics& metrics);
    void AddPicture(double width, double height) {
        lines.Add(width);
        pictures += height;
    }
    double Block(double width) const { return lines.Lines(width) * lineHeight + pictures; }
};

// Cuts plain text shown in this font at this width before the line whose bound passes kMaxDocumentHeight, with
// kDocumentCut in its place: the same bound as for RTF, one font, a block a line.
void CutPlainTextToHeight(QString& text, const QFont& font, double width);

} // namespace velmar
