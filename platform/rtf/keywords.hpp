// The control words the RTF reader knows, each with what it does; everything else is skipped.
#pragma once

#include <string_view>

namespace velmar::rtf {

// Lengths above 44 inches are nonsense and are clamped to it (in twips).
constexpr int kMaxTwips = 31680 * 2;

enum class Keyword {
    Unknown,
    // destinations
    FontTable,
    ColorTable,
    Pict,
    SkippedDestination,
    AcceptedDestination, // \shppict: a group whose content we read although it is starred
    // document
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    // font table
    Charset,
    FontCodePage,
    // colour table
    Red,
    Green,
    Blue,
    // character format
    Plain,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    FontSize,
    Font,
    ForeColor,
    BackColor,
    Highlight,
    Superscript,
    Subscript,
    NoSuperSub,
    Hidden,
    // paragraph format
    Pard,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
    InTable,
    // tables
    RowDefaults,
    CellEdge,
    Cell,
    Row,
    NestedCell,
    NestedRow,
    // text
    Par,
    Line,
    Tab,
    Page,
    Unicode,
    UnicodeSkip,
    Binary,
    Character, // a control word that stands for one character (\bullet, \emdash, ...)
    // picture
    PngBlip,
    JpegBlip,
    OtherPicture,
    PicWidth,
    PicHeight,
    PicGoalWidth,
    PicGoalHeight,
    PicScaleX,
    PicScaleY,
};

struct KeywordInfo {
    Keyword keyword = Keyword::Unknown;
    char32_t character = 0; // for Keyword::Character
};

// What a control word (without its backslash and parameter) means; Keyword::Unknown for words not in the table.
KeywordInfo LookUpKeyword(std::string_view word);

} // namespace velmar::rtf
