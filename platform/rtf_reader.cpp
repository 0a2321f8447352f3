// The RTF reader: a byte-at-a-time tokenizer with an explicit group stack, so no input can exhaust the C++ stack.
#include "rtf_reader.hpp"

#include "code_pages.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <unordered_map>

namespace velmar::rtf {

namespace {

enum class Destination {
    Text,       // document text
    Skip,       // an ignored destination; its groups are only counted
    FontTable,  // \fonttbl and its entries
    ColorTable, // \colortbl
    Picture,    // \pict with hexadecimal or \bin data
};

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
    Keyword keyword;
    char32_t character = 0; // for Keyword::Character
};

const std::unordered_map<std::string_view, KeywordInfo>& KeywordTable() {
    static const std::unordered_map<std::string_view, KeywordInfo> table = [] {
        std::unordered_map<std::string_view, KeywordInfo> t;
        for (std::string_view skipped : {"stylesheet",   "info",       "listtable", "listoverridetable",
                                         "header",       "headerl",    "headerr",   "headerf",
                                         "footer",       "footerl",    "footerr",   "footerf",
                                         "footnote",     "annotation", "fldinst",   "nonshppict",
                                         "objdata",      "objclass",   "revtbl",    "rsidtbl",
                                         "filetbl",      "xe",         "tc",        "txe",
                                         "pn",           "generator",  "themedata", "colorschememapping",
                                         "latentstyles", "datastore",  "xmlnstbl",  "pgdsctbl",
                                         "upr",          "ftnsep",     "ftnsepc",   "aftnsep",
                                         "aftnsepc",     "template",   "docvar",    "private",
                                         "background",   "shpinst",    "atnid",     "atnauthor"}) {
            t.emplace(skipped, KeywordInfo{Keyword::SkippedDestination});
        }
        t.emplace("shppict", KeywordInfo{Keyword::AcceptedDestination});
        const std::pair<std::string_view, Keyword> words[] = {
            {"fonttbl", Keyword::FontTable},
            {"colortbl", Keyword::ColorTable},
            {"pict", Keyword::Pict},
            {"ansi", Keyword::Ansi},
            {"mac", Keyword::Mac},
            {"pc", Keyword::Pc},
            {"pca", Keyword::Pca},
            {"ansicpg", Keyword::AnsiCodePage},
            {"deff", Keyword::DefaultFont},
            {"fcharset", Keyword::Charset},
            {"cpg", Keyword::FontCodePage},
            {"red", Keyword::Red},
            {"green", Keyword::Green},
            {"blue", Keyword::Blue},
            {"plain", Keyword::Plain},
            {"b", Keyword::Bold},
            {"i", Keyword::Italic},
            {"ul", Keyword::Underline},
            {"uld", Keyword::Underline},
            {"uldb", Keyword::Underline},
            {"uldash", Keyword::Underline},
            {"uldashd", Keyword::Underline},
            {"uldashdd", Keyword::Underline},
            {"ulth", Keyword::Underline},
            {"ulw", Keyword::Underline},
            {"ulwave", Keyword::Underline},
            {"ulnone", Keyword::UnderlineNone},
            {"strike", Keyword::Strike},
            {"striked", Keyword::Strike},
            {"fs", Keyword::FontSize},
            {"f", Keyword::Font},
            {"cf", Keyword::ForeColor},
            {"cb", Keyword::BackColor},
            {"chcbpat", Keyword::BackColor},
            {"highlight", Keyword::Highlight},
            {"super", Keyword::Superscript},
            {"sub", Keyword::Subscript},
            {"nosupersub", Keyword::NoSuperSub},
            {"v", Keyword::Hidden},
            {"pard", Keyword::Pard},
            {"ql", Keyword::AlignLeft},
            {"qc", Keyword::AlignCenter},
            {"qr", Keyword::AlignRight},
            {"qj", Keyword::AlignJustify},
            {"qd", Keyword::AlignJustify},
            {"li", Keyword::LeftIndent},
            {"lin", Keyword::LeftIndent},
            {"ri", Keyword::RightIndent},
            {"rin", Keyword::RightIndent},
            {"fi", Keyword::FirstIndent},
            {"sb", Keyword::SpaceBefore},
            {"sa", Keyword::SpaceAfter},
            {"intbl", Keyword::InTable},
            {"trowd", Keyword::RowDefaults},
            {"cellx", Keyword::CellEdge},
            {"cell", Keyword::Cell},
            {"row", Keyword::Row},
            {"nestcell", Keyword::NestedCell},
            {"nestrow", Keyword::NestedRow},
            {"par", Keyword::Par},
            {"line", Keyword::Line},
            {"tab", Keyword::Tab},
            {"page", Keyword::Page},
            {"u", Keyword::Unicode},
            {"uc", Keyword::UnicodeSkip},
            {"bin", Keyword::Binary},
            {"pngblip", Keyword::PngBlip},
            {"jpegblip", Keyword::JpegBlip},
            {"emfblip", Keyword::OtherPicture},
            {"wmetafile", Keyword::OtherPicture},
            {"macpict", Keyword::OtherPicture},
            {"pmmetafile", Keyword::OtherPicture},
            {"dibitmap", Keyword::OtherPicture},
            {"wbitmap", Keyword::OtherPicture},
            {"picw", Keyword::PicWidth},
            {"pich", Keyword::PicHeight},
            {"picwgoal", Keyword::PicGoalWidth},
            {"pichgoal", Keyword::PicGoalHeight},
            {"picscalex", Keyword::PicScaleX},
            {"picscaley", Keyword::PicScaleY},
        };
        for (const auto& [name, keyword] : words) {
            t.emplace(name, KeywordInfo{keyword});
        }
        const std::pair<std::string_view, char32_t> characters[] = {
            {"bullet", 0x2022},    {"emdash", 0x2014},    {"endash", 0x2013},  {"lquote", 0x2018},  {"rquote", 0x2019},
            {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
            {"zwj", 0x200D},       {"zwnj", 0x200C},      {"zwbo", 0x200B},    {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
        };
        for (const auto& [name, character] : characters) {
            t.emplace(name, KeywordInfo{Keyword::Character, character});
        }
        return t;
    }();
    return table;
}

// Character state that decides how a run looks; runs are cut where it changes.
struct RunKey {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    bool in_table = false;
    VerticalPosition vertical = VerticalPosition::Baseline;
    int font_size = 24;
    int font = -1;
    int fore_color = 0;
    int back_color = 0;
    bool operator==(const RunKey&) const = default;
};

// Everything a group restores when it ends. Kept small and trivially copyable: one per open group.
struct GroupState {
    Destination destination = Destination::Text;
    RunKey run;
    ParagraphFormat paragraph;
    int unicode_skip = 1; // \ucN
    bool star = false;    // the group started with \*
};

struct FontInfo {
    std::string family;
    int code_page = 0; // 0: the document's code page
    bool symbol = false;
    bool wingdings = false;
};

struct PictureBuilder {
    Picture picture;
    bool supported = false; // \pngblip or \jpegblip seen
    bool other = false;     // a kind we do not show
    bool too_large = false;
    int pending_nibble = -1;
};

constexpr int kMaxTwips = 31680 * 2; // 44 inches: larger lengths are nonsense and are clamped
constexpr std::size_t kMaxWordLength = 32;
constexpr std::size_t kMaxFontNameBytes = 256;

int Clamp(int value, int low, int high) {
    return std::clamp(value, low, high);
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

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
    const std::uint16_t* western = CodePageUpperHalf(1252);
    return byte < 0x80 ? byte : western[byte - 0x80];
}

} // namespace

bool LooksLikeRtf(std::string_view bytes) {
    return bytes.starts_with("{\\rtf");
}

struct Reader::Impl {
    enum class Lex { Text, Backslash, Word, ParamSign, Param, Hex1, Hex2, Binary };

    Impl(Sink& s, Limits l) : sink(s), limits(l) { groups.reserve(64); }

    Sink& sink;
    Limits limits;

    // Tokenizer state, kept between pieces of input.
    Lex lex = Lex::Text;
    std::string word;
    bool negative = false;
    std::int64_t param = 0;
    int hex_high = 0;
    std::uint64_t binary_remaining = 0;

    // Group state: `current` is the innermost group; `groups` holds the enclosing ones.
    GroupState current;
    std::vector<GroupState> groups;
    std::size_t overflow_depth = 0; // groups beyond limits.max_group_depth
    bool closed = false;            // the document's outermost group has ended
    bool finished = false;

    // Document state.
    int document_code_page = 1252;
    int default_font = -1;
    std::map<int, FontInfo> fonts;
    std::vector<std::optional<Color>> colors;
    std::vector<int> cell_edges;
    bool row_open = false;
    std::optional<ParagraphFormat> document_end;
    int skip_characters = 0;     // fallback characters still to drop after \uN
    char32_t high_surrogate = 0; // first half of a \u pair, waiting for the second

    // Font table entry being defined.
    int defining_font = -1;
    FontInfo font_entry;
    bool font_pending = false;

    // Colour table entry being defined.
    Color color_entry;
    bool color_seen = false;

    std::optional<PictureBuilder> picture;

    // Text waiting to go to the sink, all with the same look.
    std::string run;
    RunKey run_key;

    // ---- tokenizer

    void Feed(std::string_view bytes) {
        if (finished || closed) {
            return;
        }
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (lex == Lex::Binary) {
                const std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(binary_remaining, bytes.size() - i));
                BinaryData(bytes.substr(i, take));
                binary_remaining -= take;
                i += take;
                if (binary_remaining == 0) {
                    lex = Lex::Text;
                }
                continue;
            }
            if (lex == Lex::Text) {
                i = PlainText(bytes, i);
                if (closed) {
                    return; // what follows the document's group is not part of it ("}\r\n\0" from WordPad)
                }
                continue;
            }
            if (Step(static_cast<unsigned char>(bytes[i]))) {
                ++i;
            }
        }
    }

    // Consumes ordinary characters up to the next special one in one go; returns the new position.
    std::size_t PlainText(std::string_view bytes, std::size_t i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '{':
            OpenGroup();
            return i + 1;
        case '}':
            CloseGroup();
            return i + 1;
        case '\\':
            lex = Lex::Backslash;
            return i + 1;
        case '\r':
        case '\n':
            return i + 1;
        default:
            break;
        }
        std::size_t end = i;
        while (end < bytes.size()) {
            const char e = bytes[end];
            if (e == '{' || e == '}' || e == '\\' || e == '\r' || e == '\n') {
                break;
            }
            ++end;
        }
        Characters(bytes.substr(i, end - i));
        return end;
    }

    // One byte in a state other than plain text; false when the byte must be read again as plain text.
    bool Step(unsigned char c) {
        switch (lex) {
        case Lex::Backslash:
            if (IsLetter(c)) {
                word.assign(1, static_cast<char>(c));
                negative = false;
                param = 0;
                lex = Lex::Word;
                return true;
            }
            lex = Lex::Text;
            if (c == '\'') {
                lex = Lex::Hex1;
                return true;
            }
            ControlSymbol(c);
            return true;
        case Lex::Word:
            if (IsLetter(c)) {
                if (word.size() < kMaxWordLength) {
                    word.push_back(static_cast<char>(c));
                }
                return true;
            }
            if (c == '-') {
                lex = Lex::ParamSign;
                return true;
            }
            if (IsDigit(c)) {
                lex = Lex::Param;
                return Step(c);
            }
            lex = Lex::Text;
            ControlWord(false);
            return c == ' ';
        case Lex::ParamSign:
            if (IsDigit(c)) {
                negative = true;
                lex = Lex::Param;
                return Step(c);
            }
            lex = Lex::Text;
            ControlWord(false);
            return c == ' ';
        case Lex::Param:
            if (IsDigit(c)) {
                // Saturate: a parameter of a thousand digits is as good as the largest int.
                if (param <= std::numeric_limits<int>::max()) {
                    param = param * 10 + (c - '0');
                }
                return true;
            }
            lex = Lex::Text;
            ControlWord(true);
            // \binN switches to binary data right after its delimiter.
            return c == ' ';
        case Lex::Hex1:
            if (HexValue(c) < 0) {
                lex = Lex::Text;
                return false;
            }
            hex_high = HexValue(c);
            lex = Lex::Hex2;
            return true;
        case Lex::Hex2:
            lex = Lex::Text;
            if (HexValue(c) < 0) {
                return false;
            }
            HexCharacter(static_cast<unsigned char>(hex_high * 16 + HexValue(c)));
            return true;
        case Lex::Text:
        case Lex::Binary:
            break;
        }
        return false;
    }

    int Parameter() const {
        const std::int64_t value = negative ? -param : param;
        return static_cast<int>(
            std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

    void Finish() {
        if (finished) {
            return;
        }
        if (lex == Lex::Word || lex == Lex::ParamSign || lex == Lex::Param) {
            const bool has_param = lex == Lex::Param;
            lex = Lex::Text;
            ControlWord(has_param);
        }
        // A truncated document: close what is open so pictures and rows still arrive.
        while (!groups.empty() || overflow_depth > 0) {
            CloseGroup();
        }
        FinishFontEntry();
        FlushRun();
        if (row_open) {
            sink.EndRow();
            row_open = false;
        }
        sink.EndDocument(document_end.value_or(current.paragraph));
        finished = true;
    }

    // ---- groups

    void OpenGroup() {
        skip_characters = 0;
        if (groups.size() >= limits.max_group_depth) {
            ++overflow_depth;
            return;
        }
        groups.push_back(current);
        current.star = false;
    }

    void CloseGroup() {
        skip_characters = 0;
        if (overflow_depth > 0) {
            --overflow_depth;
            return;
        }
        if (groups.empty()) {
            return; // an unbalanced '}' is ignored
        }
        const Destination ending = current.destination;
        const Destination outer = groups.back().destination;
        if (ending == Destination::FontTable) {
            FinishFontEntry();
        }
        if (ending == Destination::Picture && outer != Destination::Picture) {
            FinishPicture();
        }
        if (groups.size() == 1) {
            document_end = current.paragraph; // the document's group ends: keep its last paragraph's format
        }
        current = groups.back();
        groups.pop_back();
        closed = groups.empty();
    }

    void SetDestination(Destination destination) {
        if (current.destination == Destination::Skip) {
            return;
        }
        if (destination == Destination::Picture && current.destination != Destination::Picture) {
            picture.emplace();
        }
        current.destination = destination;
    }

    // ---- characters

    void Characters(std::string_view bytes) {
        if (skip_characters > 0) {
            const std::size_t dropped = std::min<std::size_t>(bytes.size(), skip_characters);
            skip_characters -= static_cast<int>(dropped);
            bytes.remove_prefix(dropped);
        }
        switch (current.destination) {
        case Destination::Text:
            for (const char ch : bytes) {
                TextByte(static_cast<unsigned char>(ch));
            }
            return;
        case Destination::FontTable:
            for (const char ch : bytes) {
                FontNameByte(static_cast<unsigned char>(ch));
            }
            return;
        case Destination::ColorTable:
            for (const char ch : bytes) {
                if (ch == ';') {
                    AddColor();
                }
            }
            return;
        case Destination::Picture:
            for (const char ch : bytes) {
                PictureNibble(HexValue(static_cast<unsigned char>(ch)));
            }
            return;
        case Destination::Skip:
            return;
        }
    }

    void HexCharacter(unsigned char byte) {
        if (skip_characters > 0) {
            --skip_characters;
            return;
        }
        if (current.destination == Destination::Text) {
            TextByte(byte);
        } else if (current.destination == Destination::FontTable) {
            FontNameByte(byte);
        }
    }

    int CodePageOfFont(int font) const {
        const auto it = fonts.find(font);
        if (it != fonts.end() && it->second.code_page != 0) {
            return it->second.code_page;
        }
        return document_code_page;
    }

    void TextByte(unsigned char byte) {
        if (byte < 0x80) {
            AppendCharacter(byte);
            return;
        }
        const auto it = fonts.find(current.run.font);
        if (it != fonts.end() && it->second.symbol) {
            AppendCharacter(SymbolFontCharacter(byte, it->second.wingdings));
            return;
        }
        const std::uint16_t* upper = CodePageUpperHalf(CodePageOfFont(current.run.font));
        if (upper == nullptr) {
            upper = CodePageUpperHalf(1252);
        }
        AppendCharacter(upper[byte - 0x80]);
    }

    void AppendCharacter(char32_t c) {
        if (high_surrogate != 0) {
            high_surrogate = 0;
            AppendText(0xFFFD);
        }
        AppendText(c);
    }

    void AppendText(char32_t c) {
        if (current.run.hidden || c == 0) {
            return; // NUL, whether a byte, \'00 or \u0, is no character to show
        }
        RunKey key = current.run;
        key.in_table = current.paragraph.in_table;
        if (!run.empty() && !(key == run_key)) {
            FlushRun();
        }
        if (run.empty()) {
            UpdateRow();
            run_key = key;
        }
        AppendUtf8(run, c);
    }

    void Unicode(int value) {
        skip_characters = current.unicode_skip;
        if (current.destination == Destination::FontTable) {
            if (font_entry.family.size() < kMaxFontNameBytes) {
                AppendUtf8(font_entry.family, value < 0 ? static_cast<char32_t>(value + 65536) : value);
            }
            return;
        }
        if (current.destination != Destination::Text) {
            return;
        }
        // RTF writes code points above 32767 as negative numbers.
        const char32_t c = static_cast<char32_t>(value < 0 ? value + 65536 : value);
        if (c >= 0xDC00 && c <= 0xDFFF && high_surrogate != 0) {
            const char32_t combined = 0x10000 + ((high_surrogate - 0xD800) << 10) + (c - 0xDC00);
            high_surrogate = 0;
            AppendText(combined);
            return;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (high_surrogate != 0) {
                AppendText(0xFFFD);
            }
            high_surrogate = c;
            return;
        }
        AppendCharacter(c);
    }

    // ---- font and colour tables

    void FontNameByte(unsigned char byte) {
        if (byte == ';') {
            FinishFontEntry();
            return;
        }
        if (!font_pending || font_entry.family.size() >= kMaxFontNameBytes) {
            return;
        }
        if (byte < 0x80) {
            font_entry.family.push_back(static_cast<char>(byte));
        } else {
            const int page = font_entry.code_page != 0 ? font_entry.code_page : document_code_page;
            font_entry.family += DecodeCodePage(std::string_view(reinterpret_cast<const char*>(&byte), 1), page);
        }
    }

    void StartFontEntry(int number) {
        FinishFontEntry();
        defining_font = number;
        font_entry = FontInfo{};
        font_pending = true;
    }

    void FinishFontEntry() {
        if (!font_pending) {
            return;
        }
        font_pending = false;
        // Trimmed by building a new string: erasing the front in place trips a false -Wrestrict of GCC 12 at -O3.
        std::string& family = font_entry.family;
        const std::size_t first = family.find_first_not_of(' ');
        family = first == std::string::npos
                     ? std::string()
                     : std::string(std::string_view(family).substr(first, family.find_last_not_of(' ') - first + 1));
        // Old Windows installed script variants of a font under their own names ("Arial CYR"); the fonts of
        // today cover those scripts under the plain name.
        for (std::string_view suffix : {" CYR", " Cyr", " CE", " Greek", " Tur", " Baltic"}) {
            if (family.size() > suffix.size() && family.ends_with(suffix)) {
                family.resize(family.size() - suffix.size());
                break;
            }
        }
        font_entry.wingdings = font_entry.symbol && family.find("Wingdings") != std::string::npos;
        if (fonts.size() < limits.max_fonts || fonts.contains(defining_font)) {
            fonts[defining_font] = std::move(font_entry);
        }
        font_entry = FontInfo{};
    }

    void AddColor() {
        if (colors.size() < limits.max_colors) {
            colors.push_back(color_seen ? std::optional<Color>(color_entry) : std::nullopt);
        }
        color_entry = Color{};
        color_seen = false;
    }

    std::optional<Color> ColorAt(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= colors.size()) {
            return std::nullopt;
        }
        return colors[index];
    }

    // ---- pictures

    void PictureNibble(int value) {
        if (value < 0 || !picture || picture->too_large) {
            return;
        }
        if (picture->pending_nibble < 0) {
            picture->pending_nibble = value;
            return;
        }
        PictureByte(static_cast<std::uint8_t>(picture->pending_nibble * 16 + value));
        picture->pending_nibble = -1;
    }

    void PictureByte(std::uint8_t byte) {
        std::vector<std::uint8_t>& data = picture->picture.data;
        if (data.size() >= limits.max_picture_bytes) {
            picture->too_large = true;
            data = {}; // give the memory back now, not when the group ends
            return;
        }
        data.push_back(byte);
    }

    void BinaryData(std::string_view bytes) {
        if (current.destination != Destination::Picture || !picture) {
            return;
        }
        for (const char ch : bytes) {
            if (picture->too_large) {
                return;
            }
            PictureByte(static_cast<std::uint8_t>(ch));
        }
    }

    void FinishPicture() {
        if (!picture) {
            return;
        }
        PictureBuilder built = std::move(*picture);
        picture.reset();
        if (!built.supported || built.other || built.too_large || built.picture.data.empty() ||
            groups.empty() /* the picture group itself is being closed: look at the group around it */) {
            return;
        }
        if (groups.back().destination != Destination::Text) {
            return;
        }
        FlushRun();
        UpdateRow(groups.back().paragraph.in_table);
        sink.InsertPicture(built.picture);
    }

    // ---- runs, paragraphs and tables

    void FlushRun() {
        if (run.empty()) {
            return;
        }
        CharFormat format;
        format.bold = run_key.bold;
        format.italic = run_key.italic;
        format.underline = run_key.underline;
        format.strike = run_key.strike;
        format.font_size_half_points = run_key.font_size;
        format.vertical = run_key.vertical;
        if (const auto it = fonts.find(run_key.font); it != fonts.end()) {
            format.font_family = it->second.family;
        }
        format.color = ColorAt(run_key.fore_color);
        format.background = ColorAt(run_key.back_color);
        sink.Text(run, format);
        run.clear();
    }

    // Opens or closes the table row that the content about to be sent belongs to.
    void UpdateRow() { UpdateRow(current.paragraph.in_table); }

    void UpdateRow(bool in_table) {
        if (in_table && !row_open) {
            FlushRun();
            sink.BeginRow(cell_edges);
            row_open = true;
        } else if (!in_table && row_open) {
            FlushRun();
            sink.EndRow();
            row_open = false;
        }
    }

    void ParagraphMark() {
        FlushRun();
        UpdateRow();
        sink.EndParagraph(current.paragraph);
    }

    void CellMark() {
        FlushRun();
        if (!row_open) {
            sink.BeginRow(cell_edges);
            row_open = true;
        }
        sink.EndCell(current.paragraph);
    }

    void RowMark() {
        FlushRun();
        if (row_open) {
            sink.EndRow();
            row_open = false;
        }
    }

    // ---- control words and symbols

    void ControlSymbol(unsigned char c) {
        if (c == '*') {
            current.star = true;
            return;
        }
        if (skip_characters > 0) {
            --skip_characters;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            if (current.destination == Destination::FontTable) {
                FontNameByte(c);
            } else if (current.destination == Destination::Text) {
                AppendCharacter(c);
            }
            return;
        case '~':
            TextCharacter(0x00A0);
            return;
        case '_':
            TextCharacter(0x2011);
            return;
        case '\r':
        case '\n':
            if (current.destination == Destination::Text) {
                ParagraphMark();
            }
            return;
        case '\t':
            TextCharacter('\t');
            return;
        default:
            return; // \- optional hyphen, \| and \: index marks, unknown symbols
        }
    }

    void TextCharacter(char32_t c) {
        if (current.destination == Destination::Text) {
            AppendCharacter(c);
        }
    }

    void ControlWord(bool has_param) {
        const int value = has_param ? Parameter() : 0;
        const auto& table = KeywordTable();
        const auto found = table.find(word);
        const KeywordInfo info = found != table.end() ? found->second : KeywordInfo{Keyword::Unknown};

        if (current.star) {
            // The first word of a \* group names the destination; an unknown one is skipped with its group.
            current.star = false;
            if (info.keyword == Keyword::AcceptedDestination) {
                return;
            }
            if (info.keyword != Keyword::FontTable && info.keyword != Keyword::ColorTable &&
                info.keyword != Keyword::Pict) {
                SetDestination(Destination::Skip);
                return;
            }
        }
        if (info.keyword == Keyword::Binary) {
            // Binary data is skipped with its word, fallback or not, so its bytes are never read as RTF.
            binary_remaining = has_param ? static_cast<std::uint64_t>(std::max(value, 0)) : 0;
            lex = binary_remaining > 0 ? Lex::Binary : Lex::Text;
            skip_characters = std::max(skip_characters - 1, 0);
            return;
        }
        if (current.destination == Destination::Skip) {
            return;
        }
        if (skip_characters > 0) {
            // Every control word counts as one fallback character of a \uN.
            --skip_characters;
            return;
        }
        const bool on = !has_param || value != 0;
        GroupState& s = current;
        switch (info.keyword) {
        case Keyword::Unknown:
        case Keyword::AcceptedDestination:
            return;
        case Keyword::FontTable:
            SetDestination(Destination::FontTable);
            return;
        case Keyword::ColorTable:
            SetDestination(Destination::ColorTable);
            return;
        case Keyword::Pict:
            SetDestination(Destination::Picture);
            return;
        case Keyword::SkippedDestination:
            SetDestination(Destination::Skip);
            return;
        case Keyword::Ansi:
        case Keyword::Mac: // Mac Roman is not supported; its ASCII half reads right as 1252
            document_code_page = 1252;
            return;
        case Keyword::Pc:
            document_code_page = 437;
            return;
        case Keyword::Pca:
            document_code_page = 850;
            return;
        case Keyword::AnsiCodePage:
            if (CodePageUpperHalf(value) != nullptr) {
                document_code_page = value;
            }
            return;
        case Keyword::DefaultFont:
            default_font = value;
            if (groups.size() <= 1) {
                current.run.font = value;
            }
            return;
        case Keyword::Charset:
            if (s.destination == Destination::FontTable) {
                if (value == 2) {
                    font_entry.symbol = true;
                } else if (font_entry.code_page == 0) {
                    font_entry.code_page = CodePageOfCharset(value);
                }
            }
            return;
        case Keyword::FontCodePage:
            if (s.destination == Destination::FontTable && CodePageUpperHalf(value) != nullptr) {
                font_entry.code_page = value;
            }
            return;
        case Keyword::Red:
        case Keyword::Green:
        case Keyword::Blue:
            if (s.destination == Destination::ColorTable) {
                const auto component = static_cast<std::uint8_t>(Clamp(value, 0, 255));
                (info.keyword == Keyword::Red     ? color_entry.red
                 : info.keyword == Keyword::Green ? color_entry.green
                                                  : color_entry.blue) = component;
                color_seen = true;
            }
            return;
        case Keyword::Unicode:
            Unicode(value);
            return;
        case Keyword::UnicodeSkip:
            s.unicode_skip = Clamp(value, 0, 1 << 20);
            return;
        case Keyword::Font:
            if (s.destination == Destination::FontTable) {
                StartFontEntry(value);
            } else {
                s.run.font = value;
            }
            return;
        default:
            break;
        }
        if (s.destination == Destination::Picture) {
            PictureWord(info.keyword, value);
            return;
        }
        if (s.destination != Destination::Text) {
            return;
        }
        switch (info.keyword) {
        case Keyword::Plain:
            s.run = RunKey{};
            s.run.font = default_font;
            return;
        case Keyword::Bold:
            s.run.bold = on;
            return;
        case Keyword::Italic:
            s.run.italic = on;
            return;
        case Keyword::Underline:
            s.run.underline = on;
            return;
        case Keyword::UnderlineNone:
            s.run.underline = false;
            return;
        case Keyword::Strike:
            s.run.strike = on;
            return;
        case Keyword::FontSize:
            s.run.font_size = has_param ? Clamp(value, 2, 3276) : 24;
            return;
        case Keyword::ForeColor:
            s.run.fore_color = value;
            return;
        case Keyword::BackColor:
        case Keyword::Highlight:
            s.run.back_color = value;
            return;
        case Keyword::Superscript:
            s.run.vertical = VerticalPosition::Superscript;
            return;
        case Keyword::Subscript:
            s.run.vertical = VerticalPosition::Subscript;
            return;
        case Keyword::NoSuperSub:
            s.run.vertical = VerticalPosition::Baseline;
            return;
        case Keyword::Hidden:
            s.run.hidden = on;
            return;
        case Keyword::Pard:
            s.paragraph = ParagraphFormat{};
            return;
        case Keyword::AlignLeft:
            s.paragraph.alignment = Alignment::Left;
            return;
        case Keyword::AlignCenter:
            s.paragraph.alignment = Alignment::Center;
            return;
        case Keyword::AlignRight:
            s.paragraph.alignment = Alignment::Right;
            return;
        case Keyword::AlignJustify:
            s.paragraph.alignment = Alignment::Justify;
            return;
        case Keyword::LeftIndent:
            s.paragraph.left_indent = Clamp(value, -kMaxTwips, kMaxTwips);
            return;
        case Keyword::RightIndent:
            s.paragraph.right_indent = Clamp(value, -kMaxTwips, kMaxTwips);
            return;
        case Keyword::FirstIndent:
            s.paragraph.first_line_indent = Clamp(value, -kMaxTwips, kMaxTwips);
            return;
        case Keyword::SpaceBefore:
            s.paragraph.space_before = Clamp(value, 0, kMaxTwips);
            return;
        case Keyword::SpaceAfter:
            s.paragraph.space_after = Clamp(value, 0, kMaxTwips);
            return;
        case Keyword::InTable:
            s.paragraph.in_table = on;
            return;
        case Keyword::RowDefaults:
            cell_edges.clear();
            return;
        case Keyword::CellEdge:
            if (cell_edges.size() < limits.max_cells) {
                cell_edges.push_back(Clamp(value, 0, kMaxTwips));
            }
            return;
        case Keyword::Cell:
            CellMark();
            return;
        case Keyword::Row:
            RowMark();
            return;
        case Keyword::NestedCell: // nested tables are flattened: their cells become paragraphs of the outer cell
        case Keyword::NestedRow:
        case Keyword::Par:
        case Keyword::Page:
            ParagraphMark();
            return;
        case Keyword::Line:
            AppendCharacter(0x2028);
            return;
        case Keyword::Tab:
            AppendCharacter('\t');
            return;
        case Keyword::Character:
            AppendCharacter(info.character);
            return;
        default:
            return;
        }
    }

    void PictureWord(Keyword keyword, int value) {
        if (!picture) {
            return;
        }
        Picture& p = picture->picture;
        switch (keyword) {
        case Keyword::PngBlip:
            picture->supported = true;
            p.kind = Picture::Kind::Png;
            return;
        case Keyword::JpegBlip:
            picture->supported = true;
            p.kind = Picture::Kind::Jpeg;
            return;
        case Keyword::OtherPicture:
            picture->other = true;
            return;
        case Keyword::PicWidth:
            p.width = Clamp(value, 0, 1 << 20);
            return;
        case Keyword::PicHeight:
            p.height = Clamp(value, 0, 1 << 20);
            return;
        case Keyword::PicGoalWidth:
            p.goal_width = Clamp(value, 0, kMaxTwips);
            return;
        case Keyword::PicGoalHeight:
            p.goal_height = Clamp(value, 0, kMaxTwips);
            return;
        case Keyword::PicScaleX:
            p.scale_x = Clamp(value, 1, 1000);
            return;
        case Keyword::PicScaleY:
            p.scale_y = Clamp(value, 1, 1000);
            return;
        default:
            return;
        }
    }
};

Reader::Reader(Sink& sink, Limits limits) : impl_(std::make_unique<Impl>(sink, limits)) {}
Reader::~Reader() = default;

void Reader::Feed(std::string_view bytes) {
    impl_->Feed(bytes);
}
void Reader::Finish() {
    impl_->Finish();
}

void Read(std::string_view document, Sink& sink, Limits limits) {
    Reader reader(sink, limits);
    reader.Feed(document);
    reader.Finish();
}

} // namespace velmar::rtf
