// The RTF reader: groups and their destinations on an explicit stack, so no input can exhaust the C++ stack, and
// the text of each destination passed to its part (rtf/: tokenizer, keywords, character sets, pictures, layout).
#include "rtf_reader.hpp"

#include "code_pages.hpp"
#include "rtf/character_sets.hpp"
#include "rtf/format_words.hpp"
#include "rtf/keywords.hpp"
#include "rtf/layout.hpp"
#include "rtf/picture.hpp"
#include "rtf/tokenizer.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace velmar::rtf {

namespace {

enum class Destination {
    Text,       // document text
    Skip,       // an ignored destination; its groups are only counted
    FontTable,  // \fonttbl and its entries
    ColorTable, // \colortbl
    Picture,    // \pict with hexadecimal or \bin data
};

// Everything a group restores when it ends. Kept small and trivially copyable: one per open group.
struct GroupState {
    Destination destination = Destination::Text;
    RunKey run;
    ParagraphFormat paragraph;
    int unicode_skip = 1; // \ucN
    bool star = false;    // the group started with \*
};

} // namespace

bool LooksLikeRtf(std::string_view bytes) {
    return bytes.starts_with("{\\rtf");
}

struct Reader::Impl final : Tokenizer::Handler {
    Impl(Sink& sink, Limits l) : limits(l), fonts(l.max_fonts), colors(l.max_colors), layout(sink, fonts, colors) {
        groups.reserve(64);
    }

    Limits limits;
    Tokenizer tokenizer;

    // Group state: `current` is the innermost group; `groups` holds the enclosing ones.
    GroupState current;
    std::vector<GroupState> groups;
    std::size_t overflow_depth = 0; // groups beyond limits.max_group_depth
    bool closed = false;            // the document's outermost group has ended
    bool finished = false;

    // Document state.
    int document_code_page = 1252;
    int default_font = -1;
    FontTable fonts;
    ColorTable colors;
    std::optional<ParagraphFormat> document_end;
    int skip_characters = 0;     // fallback characters still to drop after \uN
    char32_t high_surrogate = 0; // first half of a \u pair, waiting for the second
    std::optional<PictureBuilder> picture;
    Layout layout;

    void Feed(std::string_view bytes) {
        if (finished || closed) {
            return;
        }
        tokenizer.Feed(bytes, *this);
    }

    void Finish() {
        if (finished) {
            return;
        }
        tokenizer.Finish(*this);
        // A truncated document: close what is open so pictures and rows still arrive.
        while (!groups.empty() || overflow_depth > 0) {
            CloseGroup();
        }
        fonts.FinishEntry();
        layout.Finish(document_end.value_or(current.paragraph));
        finished = true;
    }

    bool Ended() const override { return closed; }

    // ---- groups

    void OpenGroup() override {
        skip_characters = 0;
        if (groups.size() >= limits.max_group_depth) {
            ++overflow_depth;
            return;
        }
        groups.push_back(current);
        current.star = false;
    }

    void CloseGroup() override {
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
            fonts.FinishEntry();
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
            picture.emplace(limits.max_picture_bytes);
        }
        current.destination = destination;
    }

    // The picture group is being closed: the picture shows when the group around it is text.
    void FinishPicture() {
        if (!picture) {
            return;
        }
        std::optional<Picture> built = picture->Take();
        picture.reset();
        if (!built || groups.back().destination != Destination::Text) {
            return;
        }
        layout.Picture(*built, groups.back().paragraph.in_table);
    }

    // ---- characters

    void Characters(std::string_view bytes) override {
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
                fonts.NameByte(static_cast<unsigned char>(ch), document_code_page);
            }
            return;
        case Destination::ColorTable:
            for (const char ch : bytes) {
                if (ch == ';') {
                    colors.EndEntry();
                }
            }
            return;
        case Destination::Picture:
            if (picture) {
                picture->AddHexDigits(bytes);
            }
            return;
        case Destination::Skip:
            return;
        }
    }

    void HexCharacter(unsigned char byte) override {
        if (skip_characters > 0) {
            --skip_characters;
            return;
        }
        if (current.destination == Destination::Text) {
            TextByte(byte);
        } else if (current.destination == Destination::FontTable) {
            fonts.NameByte(byte, document_code_page);
        }
    }

    void BinaryData(std::string_view bytes) override {
        if (current.destination == Destination::Picture && picture) {
            picture->Binary(bytes);
        }
    }

    void TextByte(unsigned char byte) {
        AppendCharacter(byte < 0x80 ? byte : DecodeByte(byte, fonts.Find(current.run.font), document_code_page));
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
        layout.Append(c, key);
    }

    void Unicode(int value) {
        skip_characters = current.unicode_skip;
        // RTF writes code points above 32767 as negative numbers.
        const char32_t c = static_cast<char32_t>(value < 0 ? value + 65536 : value);
        if (current.destination == Destination::FontTable) {
            fonts.NameCharacter(c);
            return;
        }
        if (current.destination != Destination::Text) {
            return;
        }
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

    // ---- control words and symbols

    void ControlSymbol(unsigned char c) override {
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
                fonts.NameByte(c, document_code_page);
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
                layout.Paragraph(current.paragraph);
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

    void ControlWord(std::string_view word, bool has_param, int value) override {
        const KeywordInfo info = LookUpKeyword(word);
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
            tokenizer.BeginBinary(has_param ? static_cast<std::uint64_t>(std::max(value, 0)) : 0);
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
        if (DocumentWord(info.keyword, value)) {
            return;
        }
        if (current.destination == Destination::Picture) {
            if (picture) {
                picture->Word(info.keyword, value);
            }
            return;
        }
        if (current.destination == Destination::Text) {
            TextWord(info, has_param, value);
        }
    }

    // Destinations, the document's code page and default font, table entries and Unicode characters, whatever
    // the destination; false for other words.
    bool DocumentWord(Keyword keyword, int value) {
        switch (keyword) {
        case Keyword::Unknown:
        case Keyword::AcceptedDestination:
            return true;
        case Keyword::FontTable:
            SetDestination(Destination::FontTable);
            return true;
        case Keyword::ColorTable:
            SetDestination(Destination::ColorTable);
            return true;
        case Keyword::Pict:
            SetDestination(Destination::Picture);
            return true;
        case Keyword::SkippedDestination:
            SetDestination(Destination::Skip);
            return true;
        case Keyword::Ansi:
        case Keyword::Mac: // Mac Roman is not supported; its ASCII half reads right as 1252
            document_code_page = 1252;
            return true;
        case Keyword::Pc:
            document_code_page = 437;
            return true;
        case Keyword::Pca:
            document_code_page = 850;
            return true;
        case Keyword::AnsiCodePage:
            if (CodePageUpperHalf(value) != nullptr) {
                document_code_page = value;
            }
            return true;
        case Keyword::DefaultFont:
            default_font = value;
            if (groups.size() <= 1) {
                current.run.font = value;
            }
            return true;
        case Keyword::Charset:
            if (current.destination == Destination::FontTable) {
                fonts.Charset(value);
            }
            return true;
        case Keyword::FontCodePage:
            if (current.destination == Destination::FontTable) {
                fonts.CodePage(value);
            }
            return true;
        case Keyword::Red:
        case Keyword::Green:
        case Keyword::Blue:
            if (current.destination == Destination::ColorTable) {
                if (keyword == Keyword::Red) {
                    colors.Red(value);
                } else if (keyword == Keyword::Green) {
                    colors.Green(value);
                } else {
                    colors.Blue(value);
                }
            }
            return true;
        case Keyword::Unicode:
            Unicode(value);
            return true;
        case Keyword::UnicodeSkip:
            current.unicode_skip = std::clamp(value, 0, 1 << 20);
            return true;
        case Keyword::Font:
            if (current.destination == Destination::FontTable) {
                fonts.StartEntry(value);
            } else {
                current.run.font = value;
            }
            return true;
        default:
            return false;
        }
    }

    // Formats, table marks and characters in the document's text.
    void TextWord(const KeywordInfo& info, bool has_param, int value) {
        if (ApplyFormatWord(info.keyword, has_param, value, default_font, current.run, current.paragraph)) {
            return;
        }
        switch (info.keyword) {
        case Keyword::RowDefaults:
            layout.ClearCellEdges();
            return;
        case Keyword::CellEdge:
            layout.CellEdge(value, limits.max_cells);
            return;
        case Keyword::Cell:
            layout.Cell(current.paragraph);
            return;
        case Keyword::Row:
            layout.Row();
            return;
        case Keyword::NestedCell: // nested tables are flattened: their cells become paragraphs of the outer cell
        case Keyword::NestedRow:
        case Keyword::Par:
        case Keyword::Page:
            layout.Paragraph(current.paragraph);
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
