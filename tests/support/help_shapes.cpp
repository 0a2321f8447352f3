// RTF help documents of a chosen shape and size.
#include "help_shapes.hpp"

#include <QByteArray>
#include <array>
#include <cstdint>

namespace velmar::test {

namespace {

// The document's opening group stays open until MakeHelpDocument's final brace. It holds a font
// table, a colour table whose entries \cf1 and \cf2 pick (\cf0 is the default), and \fs20, a size
// in half-points, so 10 points.
constexpr std::string_view kHeader =
    R"({\rtf1\ansi\ansicpg1251\deff0{\fonttbl{\f0\fswiss\fcharset204 Arial;}{\f1\froman\fcharset204 Times New )"
    R"(Roman;}}{\colortbl;\red192\green0\blue0;\red0\green96\blue192;}\f0\fs20 )"
    "\n";

// "Параметр" and "устанавливается кнопками" in code page 1251.
constexpr std::string_view kParameter = R"(\'cf\'e0\'f0\'e0\'ec\'e5\'f2\'f0)";
constexpr std::string_view kSentence = R"(\'f3\'f1\'f2\'e0\'ed\'e0\'e2\'eb\'e8\'e2\'e0\'e5\'f2\'f1\'ff )"
                                       R"(\'ea\'ed\'ee\'ef\'ea\'e0\'ec\'e8)";
// A 1 x 1 grey PNG.
constexpr std::string_view kPng = "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c494441"
                                  "54789c636868680000030401814bd3d2100000000049454e44ae426082";

// Computes the CRC-32 that each PNG chunk ends with, byte by byte from a 256-entry table built
// once on the first call. The register starts at all ones and is inverted at the end.
std::uint32_t Crc32(const QByteArray& bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xff] ^ (crc >> 8);
    }
    return crc ^ 0xffffffffu;
}

// Most significant byte first, as PNG stores lengths and sizes: 0x00000C01 appends 00 00 0C 01.
void AppendBigEndian(QByteArray& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((value >> shift) & 0xff));
    }
}

// A PNG chunk is the data's length (the type not counted), the four-letter type, the data, then
// the CRC over type and data together.
void AppendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    png += typed;
    AppendBigEndian(png, Crc32(typed));
}

} // namespace

// A grey RGB PNG of side x side pixels as hexadecimal: a few kilobytes that decode to side x side pixels.
std::string GreyPngHex(int side) {
    QByteArray header;
    AppendBigEndian(header, static_cast<std::uint32_t>(side));
    AppendBigEndian(header, static_cast<std::uint32_t>(side));
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    QByteArray rows;
    // Each scanline starts with its filter byte 0 (none), then three bytes of 0x80 per pixel. For
    // side 1000 that is 3001 bytes a row and 3,001,000 in all, which compress to a few kilobytes
    // because every byte repeats.
    const QByteArray row = QByteArray(1, '\0') + QByteArray(3 * side, '\x80');
    for (int y = 0; y < side; ++y) {
        rows += row;
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", qCompress(rows, 9).mid(4)); // qCompress puts the length in front of the zlib stream
    AppendChunk(png, "IEND", {});
    return png.toHex().toStdString();
}

std::string_view ShapeName(HelpShape shape) {
    switch (shape) {
    case HelpShape::Paragraphs:
        return "paragraphs";
    case HelpShape::FormattedRuns:
        return "formatted runs";
    case HelpShape::Table:
        return "table";
    case HelpShape::TallLines:
        return "tall paragraph of lines";
    case HelpShape::TallPictures:
        return "tall paragraph of pictures";
    case HelpShape::LargePictures:
        return "large pictures";
    case HelpShape::HugeLines:
        return "lines at 100 points";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string MakeHelpDocument(HelpShape shape, std::size_t bytes) {
    std::string rtf(kHeader);
    // The loop below stops only once the text reaches `bytes`, so it overshoots by up to one unit
    // plus the closing. For LargePictures a unit is a whole picture of several kilobytes.
    rtf.reserve(bytes + 512);
    // Each format switches off what the one before switched on and turns on something else, and
    // the sixth returns to plain 10 points. So every run looks unlike its neighbour.
    static constexpr std::string_view kRunFormats[] = {
        R"(\b )", R"(\b0\i )", R"(\i0\cf1 )", R"(\cf2\ul )", R"(\ulnone\cf0\fs24 )", R"(\fs20 )"};
    for (std::size_t n = 0; rtf.size() < bytes; ++n) {
        switch (shape) {
        case HelpShape::Paragraphs:
            rtf += R"(\pard\qj\sa120 {\b )";
            rtf += kParameter;
            rtf += " " + std::to_string(n) + "} ";
            rtf += kSentence;
            rtf += R"( {\cf1 )";
            rtf += kSentence;
            rtf += R"(} {\i italic text} and plain Latin text, )";
            rtf += kSentence;
            rtf += ".\\par\n";
            break;
        case HelpShape::FormattedRuns:
            rtf += kRunFormats[n % std::size(kRunFormats)];
            // Every seventh run is two letters and a space; the rest are one letter.
            rtf += n % 7 == 0 ? "ab " : "x";
            break;
        case HelpShape::Table:
            rtf += R"(\trowd\cellx3000\cellx6000\pard\intbl )";
            rtf += kParameter;
            rtf += " " + std::to_string(n) + R"(\cell )";
            rtf += kSentence;
            rtf += R"(\cell\row)"
                   "\n";
            break;
        case HelpShape::TallLines:
            rtf += std::to_string(n % 10) + R"(\line )";
            break;
        case HelpShape::HugeLines:
            // \fs200 is 100 points; it is set once, at the first line, and holds for all lines
            // after it.
            rtf += (n == 0 ? R"(\fs200 )" : "") + std::to_string(n % 10) + R"(\line )";
            break;
        case HelpShape::TallPictures:
            // 63360 twips is 44 inches at 1440 twips to the inch, which stretches a 1 x 1 picture
            // over that square.
            rtf += R"({\pict\pngblip\picw1\pich1\picwgoal63360\pichgoal63360 )";
            rtf += kPng;
            rtf += "}";
            break;
        case HelpShape::LargePictures: {
            // Built once per process, so repeated calls reuse the same hex.
            static const std::string png = GreyPngHex(1000);
            rtf += R"({\pict\pngblip\picw1000\pich1000\picwgoal63360\pichgoal63360 )";
            rtf += png;
            rtf += "}\\par\n";
            break;
        }
        }
    }
    // Table rows already end in \row, so only \pard precedes the brace that closes the header's
    // group.
    rtf += shape == HelpShape::Table ? "\\pard}" : "\\par}";
    return rtf;
}

} // namespace velmar::test
