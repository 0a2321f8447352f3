// The table of control words: destinations that are skipped or read, and the words of formats, tables, text
// and pictures.
#include "keywords.hpp"

#include <unordered_map>
#include <utility>

namespace velmar::rtf {

namespace {

// Builds the word-to-meaning map on the first call, through a function-local static that an
// immediately invoked lambda initializes. C++ runs that initialization once, even with concurrent
// callers, and later calls only return the reference. Every key is a view of a string literal, so
// the keys stay valid for the whole program.
const std::unordered_map<std::string_view, KeywordInfo>& KeywordTable() {
    static const std::unordered_map<std::string_view, KeywordInfo> table = [] {
        // The map is filled in a local and returned whole, so the static is never seen half built.
        std::unordered_map<std::string_view, KeywordInfo> t;
        // Each name here is a destination whose whole group is ignored. DocumentWord turns
        // SkippedDestination into Destination::Skip, so the reader needs no case for the
        // individual words.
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
            // emplace leaves an existing key alone, so if a name were listed twice in any of the
            // three lists, its first insertion would decide its meaning.
            t.emplace(skipped, KeywordInfo{Keyword::SkippedDestination});
        }
        // \shppict is the one starred destination that is kept. ControlWord and DocumentWord both
        // return on AcceptedDestination without changing the destination, so the \pict inside it
        // is read in the enclosing destination.
        t.emplace("shppict", KeywordInfo{Keyword::AcceptedDestination});
        // Several spellings share one keyword, so the reader handles them alike and keeps only
        // whether the format is on, not which variant it was. Examples are every underline style,
        // \qd with \qj, \lin with \li, \rin with \ri, and \chcbpat with \cb.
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
        // These entries leave KeywordInfo::character at 0, because only Keyword::Character reads
        // it.
        for (const auto& [name, keyword] : words) {
            t.emplace(name, KeywordInfo{keyword});
        }
        // A control word that stands for one character carries its code point here. TextWord
        // appends that code point with AppendCharacter, so it skips the code-page decoding that
        // text bytes go through.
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

} // namespace

// The lookup is exact and case-sensitive on the letters alone, because the tokenizer strips the
// backslash and parameter. For example, "ulnone" gives UnderlineNone and "UL" gives Unknown. A
// word longer than 32 letters reaches this function cut to its first 32.
KeywordInfo LookUpKeyword(std::string_view word) {
    const auto& table = KeywordTable();
    const auto found = table.find(word);
    // An unknown word is no error: DocumentWord treats Unknown as handled and drops it. The
    // exception is an unknown word that comes first in a \* group, which makes the whole group
    // skipped.
    return found != table.end() ? found->second : KeywordInfo{Keyword::Unknown};
}

} // namespace velmar::rtf
