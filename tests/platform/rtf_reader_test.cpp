// Tests of the RTF reader: what reaches the sink for each construct of real help files, and bad input.
#include "code_pages.hpp"
#include "rtf_reader.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace velmar;
using namespace velmar::rtf;

// One Text event as the sink received it: the UTF-8 text and the character format in force for it;
// FormatOf searches these in the order they arrived.
struct Run {
    std::string text;
    CharFormat format;
};

// Keeps every event; Outline() draws the document's structure as text: paragraph ends as '\n', cells as
// '|', rows in brackets, pictures as '#'.
class RecordingSink : public Sink {
public:
    // Each call adds its own run, so text the reader hands over in several calls shows as several
    // runs, while the outline joins them; outline comparisons therefore do not depend on how the
    // text was split.
    void Text(std::string_view utf8, const CharFormat& format) override {
        runs.push_back({std::string(utf8), format});
        outline += utf8;
    }
    // Paragraph ends and cell ends both go into `paragraphs`, so in a table its index counts cells
    // as well as paragraphs.
    void EndParagraph(const ParagraphFormat& format) override {
        paragraphs.push_back(format);
        outline += '\n';
    }
    void InsertPicture(const Picture& picture) override {
        pictures.push_back(picture);
        outline += '#';
    }
    // The edges are copied because a span does not own its elements and the tests read the rows
    // after Read has returned.
    void BeginRow(std::span<const int> edges) override {
        rows.emplace_back(edges.begin(), edges.end());
        outline += '[';
    }
    void EndCell(const ParagraphFormat& format) override {
        paragraphs.push_back(format);
        outline += '|';
    }
    void EndRow() override { outline += ']'; }
    // Adds nothing to the outline. The format of the last paragraph, which has no paragraph mark,
    // arrives only here. The counter lets ReadText check that the document ended exactly once.
    void EndDocument(const ParagraphFormat& format) override {
        last = format;
        ++documents_ended;
    }

    // The format of the run holding `text`; fails the test when no run holds it.
    CharFormat FormatOf(std::string_view text) const {
        for (const Run& run : runs) {
            if (run.text.find(text) != std::string::npos) {
                return run.format;
            }
        }
        ADD_FAILURE() << "no run holds \"" << text << "\"";
        return {};
    }

    std::vector<Run> runs;
    std::vector<ParagraphFormat> paragraphs;
    std::vector<Picture> pictures;
    std::vector<std::vector<int>> rows;
    ParagraphFormat last;
    int documents_ended = 0;
    std::string outline;
};

// Reads the whole file in binary mode so CR bytes and 8-bit bytes reach the reader unchanged; a
// file that cannot be opened fails the test and yields an empty string.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(VELMAR_RTF_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A default CharFormat with only the font family set. A run compared with it fails if any other
// field differs from its default.
CharFormat ArialPlain() {
    CharFormat format;
    format.font_family = "Arial";
    return format;
}

// Reads the document in one call; even truncated or bad input must end the document exactly once.
RecordingSink ReadText(std::string_view document, Limits limits = {}) {
    RecordingSink sink;
    Read(document, sink, limits);
    EXPECT_EQ(sink.documents_ended, 1);
    return sink;
}

TEST(RtfReader, CyrillicFromCodePageBytes) {
    const RecordingSink sink = ReadText(Fixture("cyrillic_bytes.rtf"));
    EXPECT_EQ(sink.outline, "Привет, мир!\ncafé\n");
    EXPECT_EQ(sink.FormatOf("Привет").font_family, "Arial");
    // 20 half-points is a 10 pt font.
    EXPECT_EQ(sink.FormatOf("Привет").font_size_half_points, 20);
    EXPECT_EQ(sink.FormatOf("caf").font_family, "Times New Roman");
    // WordPad's Cyrillic font names: the script variant becomes the font itself.
    EXPECT_EQ(
        ReadText(R"({\rtf1{\fonttbl{\f0\fcharset204{\*\fname Arial;}Arial CYR;}}\f0 x})").FormatOf("x").font_family,
        "Arial");
}

TEST(RtfReader, CyrillicFromUnicodeEscapesSkipsFallbacks) {
    EXPECT_EQ(ReadText(Fixture("cyrillic_unicode.rtf")).outline, "Привет\nдас\nя道\n");
}

TEST(RtfReader, FallbackSkippingCountsControlWordsAndStopsAtGroups) {
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {R"({\rtf1\uc1\u1046\'c6 x})", "Ж x"},                 // hex byte as fallback
        {R"({\rtf1\uc1\u1046\bullet x})", "Жx"},               // a control word counts as one
        {R"({\rtf1\uc3\u1046{ab}cd})", "Жabcd"},               // a group ends the fallback
        {R"({\rtf1\uc2\u1046 abc})", "Жc"},                    // the space after \uN is its delimiter
        {R"({\rtf1\uc0\u55357\u56832 })", "\xF0\x9F\x98\x80"}, // surrogate pair
        {R"({\rtf1\u-10179?\u-8704?})", "\xF0\x9F\x98\x80"},
        {R"({\rtf1\uc0\u55357 x})", "\xEF\xBF\xBDx"}, // lone high surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadText(c.rtf).outline, c.text) << c.rtf;
    }
}

TEST(RtfReader, CodePagesFromFontCharsets) {
    struct Case {
        int charset;
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {
        {204, R"(\'c0\'e1\'e2\'b8)", "Абвё"}, {0, R"(\'c0\'e9\'80)", "Àé€"},   {238, R"(\'8a\'e8\'f8)", "Ščř"},
        {161, R"(\'c1\'e2\'e3)", "Αβγ"},      {162, R"(\'de\'f0\'fd)", "Şğı"}, {186, R"(\'c0\'e8\'fe)", "Ąčž"},
        {177, R"(\'e0\'e1)", "אב"},           {178, R"(\'c7\'e1)", "ال"},
    };
    for (const Case& c : cases) {
        // For charset 204 this builds {\rtf1\ansi{\fonttbl{\f0\fcharset204 X;}}\f0 followed by the
        // case's \'hh bytes and a closing brace, so the font selected by \f0 decides the code
        // page.
        const std::string rtf =
            R"({\rtf1\ansi{\fonttbl{\f0\fcharset)" + std::to_string(c.charset) + R"( X;}}\f0 )" + c.bytes + "}";
        EXPECT_EQ(ReadText(rtf).outline, c.text) << "charset " << c.charset;
    }
    // Without a font charset the document's code page decides; OEM 866 and 1251 as examples.
    EXPECT_EQ(ReadText(R"({\rtf1\ansi\ansicpg866 \'8f\'e0\'a8})").outline, "При");
    EXPECT_EQ(ReadText(R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})").outline, "При");
    // Raw 8-bit bytes in the text are read in the same code page as \'hh bytes.
    EXPECT_EQ(ReadText("{\\rtf1\\ansi\\ansicpg1251 \xcf\xf0\xe8}").outline, "При");
}

// Every supported page, as iconv decodes it; a combining mark of 1258 stays a code point of its own.
TEST(RtfReader, CodePageTablesMatchKnownCharacters) {
    struct Case {
        int code_page;
        unsigned char byte;
        char32_t code_point;
    };
    const Case cases[] = {
        {1251, 0xC0, 0x0410}, {1251, 0xFF, 0x044F}, {1251, 0xA8, 0x0401}, {1251, 0xB9, 0x2116}, {1252, 0x80, 0x20AC},
        {1252, 0x81, 0xFFFD}, {1250, 0x8A, 0x0160}, {1253, 0xC1, 0x0391}, {866, 0x80, 0x0410},  {866, 0xF0, 0x0401},
        {437, 0xB0, 0x2591},  {1257, 0xC0, 0x0104}, {850, 0x9B, 0x00F8},  {874, 0xA1, 0x0E01},  {874, 0xDB, 0xFFFD},
        {1254, 0xD0, 0x011E}, {1255, 0xE0, 0x05D0}, {1256, 0xC7, 0x0627}, {1258, 0xD2, 0x0309}, {1258, 0xC3, 0x0102},
    };
    for (const Case& c : cases) {
        // The table holds the 128 code points for bytes 0x80 to 0xFF, indexed by byte minus 0x80:
        // byte 0xC0 is entry 64. Bytes a page leaves undefined map to U+FFFD.
        const std::uint16_t* upper = CodePageUpperHalf(c.code_page);
        ASSERT_NE(upper, nullptr) << c.code_page;
        EXPECT_EQ(upper[c.byte - 0x80], c.code_point) << c.code_page << " byte " << int(c.byte);
    }
    // A page without a table gives nullptr rather than a table.
    EXPECT_EQ(CodePageUpperHalf(932), nullptr);
}

TEST(RtfReader, CharacterFormats) {
    const RecordingSink sink = ReadText(Fixture("formats.rtf"));
    EXPECT_EQ(sink.outline, "plain bold italic underline strike big mono red marked shaded after reset\n");
    EXPECT_EQ(sink.FormatOf("plain"), ArialPlain());
    EXPECT_TRUE(sink.FormatOf("bold").bold);
    EXPECT_TRUE(sink.FormatOf("italic").italic);
    EXPECT_FALSE(sink.FormatOf("italic").bold);
    EXPECT_TRUE(sink.FormatOf("underline").underline);
    EXPECT_TRUE(sink.FormatOf("strike").strike);
    EXPECT_EQ(sink.FormatOf("big").font_size_half_points, 40);
    EXPECT_EQ(sink.FormatOf("mono").font_family, "Courier New");
    EXPECT_EQ(sink.FormatOf("red").color, (Color{255, 0, 0}));
    EXPECT_EQ(sink.FormatOf("marked").background, (Color{255, 255, 0}));
    EXPECT_EQ(sink.FormatOf("shaded").background, (Color{0, 128, 0}));
    // Formats set earlier are still in force here, so bold and italic add up.
    EXPECT_TRUE(sink.FormatOf("after").bold && sink.FormatOf("after").italic);
    // After the reset the run compares equal to the plain one again, so every field went back to
    // its default.
    EXPECT_EQ(sink.FormatOf("reset"), ArialPlain());
}

TEST(RtfReader, ParagraphFormatsArriveWithTheParagraphEnd) {
    const RecordingSink sink = ReadText(Fixture("paragraphs.rtf"));
    // A line break inside a paragraph reaches the sink as the text U+2028 and a tab as '\t'. Only
    // the three '\n' are paragraph ends, which is why exactly three paragraph formats are
    // recorded.
    EXPECT_EQ(sink.outline, "centred\nright\u2028second line\njustified\tindented\nlast");
    ASSERT_EQ(sink.paragraphs.size(), 3u);
    EXPECT_EQ(sink.paragraphs[0].alignment, Alignment::Center);
    EXPECT_EQ(sink.paragraphs[1].alignment, Alignment::Right);
    EXPECT_EQ(sink.paragraphs[2], (ParagraphFormat{Alignment::Justify, 720, 360, -360, 120, 240, false}));
    // Here the format in force when the document ends is the default one.
    EXPECT_EQ(sink.last, ParagraphFormat{});
    // The last paragraph has no mark; its format is the one in force when the document's group ends.
    EXPECT_EQ(ReadText(R"({\rtf1\qc last})").last.alignment, Alignment::Center);
}

TEST(RtfReader, ListTextOfBulletsAndNumbers) {
    const RecordingSink sink = ReadText(Fixture("lists.rtf"));
    // The bullet and the number come through as ordinary text, followed by a tab.
    EXPECT_EQ(sink.outline, "\u2022\tпервый\n1.\tnumbered\n");
    // A left indent of 720 and a first-line indent of -360 make a hanging indent: the bullet
    // starts 360 to the left of the text.
    EXPECT_EQ(sink.paragraphs[0].left_indent, 720);
    EXPECT_EQ(sink.paragraphs[0].first_line_indent, -360);
}

TEST(RtfReader, TablesArriveAsRowsOfCells) {
    const RecordingSink sink = ReadText(Fixture("table.rtf"));
    // A paragraph end inside a cell gives '\n' before the cell's '|', so B1 and "second" are one
    // cell.
    EXPECT_EQ(sink.outline, "before\n[A1|B1\nsecond|][A2|B2|]after\n");
    ASSERT_EQ(sink.rows.size(), 2u);
    // One right edge per cell, in the order the row gives them.
    EXPECT_EQ(sink.rows[0], (std::vector<int>{2000, 4000}));
    EXPECT_TRUE(sink.FormatOf("A1").bold);
    // Text outside the table after a row without \row still closes the row first.
    EXPECT_EQ(ReadText(R"({\rtf1\pard\intbl a\cell\pard b})").outline, "[a|]b");
}

TEST(RtfReader, PngAndJpegPicturesOnlyAtTheirGoalSize) {
    const RecordingSink sink = ReadText(Fixture("picture.rtf"));
    // The spaces around '#' are the document's own text on either side of the picture.
    EXPECT_EQ(sink.outline, "before #  after\n"); // the metafile fallback and the EMF picture are left out
    ASSERT_EQ(sink.pictures.size(), 1u);
    const Picture& picture = sink.pictures[0];
    EXPECT_EQ(picture.kind, Picture::Kind::Png);
    EXPECT_EQ(picture.goal_width, 1440);
    EXPECT_EQ(picture.goal_height, 720);
    ASSERT_GE(picture.data.size(), 8u);
    EXPECT_EQ(std::string(picture.data.begin(), picture.data.begin() + 4), "\x89PNG");
    // The size is the count of decoded bytes, two hex digits per byte.
    EXPECT_EQ(picture.data.size(), 73u);

    // \bin4 takes the next four bytes raw after its delimiting space, so "{}\x" becomes picture
    // data rather than a group and a control word.
    const RecordingSink jpeg = ReadText(R"({\rtf1{\pict\jpegblip\bin4 {}\x}})");
    ASSERT_EQ(jpeg.pictures.size(), 1u);
    EXPECT_EQ(jpeg.pictures[0].kind, Picture::Kind::Jpeg);
    EXPECT_EQ(std::string(jpeg.pictures[0].data.begin(), jpeg.pictures[0].data.end()), "{}\\x");
}

TEST(RtfReader, DestinationsThatAreNotTextAreSkipped) {
    // Escaped braces and an escaped backslash come through as literal characters.
    EXPECT_EQ(ReadText(Fixture("destinations.rtf")).outline, "shown body {braces}\\\n");
}

TEST(RtfReader, PiecesOfAnySizeGiveTheSameEvents) {
    for (const char* name :
         {"cyrillic_bytes.rtf", "cyrillic_unicode.rtf", "formats.rtf", "table.rtf", "picture.rtf", "lists.rtf"}) {
        const std::string document = Fixture(name);
        const RecordingSink whole = ReadText(document);
        RecordingSink pieces;
        Reader reader(pieces);
        for (const char c : document) {
            reader.Feed(std::string_view(&c, 1));
        }
        reader.Finish();
        // Equal outlines with equal per-run formats show the pieces gave the same events; run
        // texts may still be split differently.
        EXPECT_EQ(pieces.outline, whole.outline) << name;
        ASSERT_EQ(pieces.runs.size(), whole.runs.size()) << name;
        for (std::size_t i = 0; i < whole.runs.size(); ++i) {
            EXPECT_EQ(pieces.runs[i].format, whole.runs[i].format) << name << " run " << i;
        }
    }
}

TEST(RtfReader, BadInputIsSurvived) {
    struct Case {
        const char* name;
        std::string rtf;
        std::string text;
    };
    // Huge parameters must not overflow into wrong behaviour. A \bin count larger than the input
    // takes the rest of it, and a negative count is ignored so "b" is kept.
    const Case cases[] = {
        {"unbalanced close", R"({\rtf1 {a}}} b})", "a"},
        {"truncated in a group", R"({\rtf1 a{\b b)", "ab"},
        {"truncated in a word", R"({\rtf1 a\b)", "a"},
        {"truncated in hex", R"({\rtf1 a\'c)", "a"},
        {"bad hex", R"({\rtf1 a\'zzb})", "azzb"},
        {"huge parameter", R"({\rtf1\fs999999999999999999999999999 a\li-99999999999999999999\par})", "a\n"},
        {"huge \\uc", R"({\rtf1{\uc2147483647\u1046 abc}d})", "Жd"},
        {"huge \\bin", R"({\rtf1 a\bin99999999999999 bcd})", "a"},
        {"negative \\bin", R"({\rtf1 a\bin-5 b})", "ab"},
        {"long word", "{\\rtf1 \\" + std::string(100000, 'x') + " a}", "a"},
        {"binary garbage", std::string("{\\rtf1 \0\xff\x01}", 11), "\xc3\xbf\x01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadText(c.rtf).outline, c.text) << c.name;
    }
}

// The document is its outermost group; NUL, however written, is no character.
TEST(RtfReader, TheDocumentEndsWithItsGroupAndHoldsNoNul) {
    struct Case {
        const char* name;
        std::string rtf;
        std::string text;
    };
    const Case cases[] = {
        {"WordPad's ending", std::string("{\\rtf1 a\\par\n}\r\n\0", 17), "a\n"},
        {"text after the end", R"({\rtf1 a}b\par c)", "a"},
        {"groups after the end", R"({\rtf1 a}{\rtf1 b})", "a"},
        {"nested groups close first", R"({\rtf1 {a}{\b b}c}d)", "abc"},
        {"NUL byte", std::string("{\\rtf1 a\0b}", 11), "ab"},
        {"NUL as hex", R"({\rtf1 a\'00b})", "ab"},
        {"\\u0 and its fallback", R"({\rtf1 a\u0?b})", "ab"},
        {"\\u0 without fallback", R"({\rtf1\uc0 a\u0 b})", "ab"},
        {"a picture after the end", R"({\rtf1 a}{\pict\pngblip 89504e47})", "a"},
    };
    for (const Case& c : cases) {
        const RecordingSink sink = ReadText(c.rtf);
        EXPECT_EQ(sink.outline, c.text) << c.name;
        EXPECT_TRUE(sink.pictures.empty()) << c.name;
    }
    // DecodePlainText drops NUL bytes too, whether the rest is UTF-8 or not.
    EXPECT_EQ(DecodePlainText(std::string("plain\0 text\0", 12)), "plain text");
    EXPECT_EQ(DecodePlainText(std::string("\xcf\0\xee", 3)), "По");
}

TEST(RtfReader, DeepNestingNeedsNoStack) {
    const std::size_t depth = 100000;
    // A reader that used one call frame per group could run out of stack at 100000 levels. The
    // bold set in the innermost group must be undone as the groups close, so "flat" is plain.
    const std::string document = "{\\rtf1 " + std::string(depth, '{') + "\\b deep" + std::string(depth, '}') + " flat}";
    const RecordingSink sink = ReadText(document);
    EXPECT_EQ(sink.outline, "deep flat");
    EXPECT_FALSE(sink.FormatOf("flat").bold);
    // Truncated inside the nesting.
    EXPECT_EQ(ReadText("{\\rtf1 " + std::string(depth, '{') + "x").outline, "x");
}

TEST(RtfReader, GiganticPicturesAreDroppedAtTheLimit) {
    // 2000 hex digits decode to 1000 bytes. The limit of 999 drops the picture and the limit of
    // 1000 keeps it, so a picture exactly at the limit is allowed.
    const std::string hex(2 * 1000, 'a');
    EXPECT_EQ(ReadText(R"({\rtf1{\pict\pngblip )" + hex + "}}", Limits{.max_picture_bytes = 999}).pictures.size(), 0u);
    EXPECT_EQ(ReadText(R"({\rtf1{\pict\pngblip )" + hex + "}}", Limits{.max_picture_bytes = 1000}).pictures.size(), 1u);
}

// Written by LibreOffice Writer from libreoffice_ru.html:
// soffice --headless --infilter="HTML (StarWriter)" --convert-to rtf libreoffice_ru.html
TEST(RtfReader, RussianDocumentFromLibreOffice) {
    const RecordingSink sink = ReadText(Fixture("libreoffice_ru.rtf"));
    for (const char* part : {"Вход в режим программирования\nПеред программированием включите репитер и",
                             "\n\u2022\tПодключите колонку к компьютеру. \n", "\n 1.\tНажмите кнопку «выдать». \n",
                             "[Параметр|Значение|][Порог|5|][Задержка, с|30|]", "\n#\nРоссия 2012\n"}) {
        EXPECT_NE(sink.outline.find(part), std::string::npos) << part << "\nin\n" << sink.outline;
    }
    // 48 half-points is a 24 pt heading.
    EXPECT_EQ(sink.FormatOf("Вход в режим").font_size_half_points, 48);
    EXPECT_TRUE(sink.FormatOf("Вход в режим").bold);
    EXPECT_TRUE(sink.FormatOf("включите репитер").bold);
    EXPECT_EQ(sink.FormatOf("красный").color, (Color{192, 0, 0}));
    EXPECT_EQ(sink.FormatOf("выделение маркером").background, (Color{255, 255, 0}));
    // The PNG and its metafile copy both describe the same picture; only the PNG reaches the sink.
    ASSERT_EQ(sink.pictures.size(), 1u); // the PNG; its metafile copy is skipped
    EXPECT_EQ(sink.pictures[0].goal_width, 900);
    EXPECT_EQ(sink.pictures[0].goal_height, 360);
}

TEST(RtfReader, LooksLikeRtf) {
    // Only a document starting with "{\rtf" at its very first byte counts: a leading space or
    // empty input does not.
    EXPECT_TRUE(LooksLikeRtf("{\\rtf1\\ansi"));
    EXPECT_FALSE(LooksLikeRtf("Plain help text"));
    EXPECT_FALSE(LooksLikeRtf(" {\\rtf1"));
    EXPECT_FALSE(LooksLikeRtf(""));
}

TEST(PlainText, Utf8KeptAndCp1251Decoded) {
    // A UTF-8 byte order mark is removed and the text is kept as UTF-8.
    EXPECT_EQ(DecodePlainText("\xEF\xBB\xBFПомощь"), "Помощь");
    // Bytes that are not valid UTF-8 are decoded as code page 1251.
    EXPECT_EQ(DecodePlainText("\xcf\xee\xec\xee\xf9\xfc"), "Помощь");
    EXPECT_EQ(DecodePlainText("\xc0\x80"), "АЂ"); // an overlong UTF-8 form is not UTF-8
}

} // namespace
