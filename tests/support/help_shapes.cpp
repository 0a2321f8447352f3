// RTF help documents of a chosen shape and size.
#include "help_shapes.hpp"

namespace velmar::test {

namespace {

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

} // namespace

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
    }
    return "?";
}

std::string MakeHelpDocument(HelpShape shape, std::size_t bytes) {
    std::string rtf(kHeader);
    rtf.reserve(bytes + 512);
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
        case HelpShape::TallPictures:
            rtf += R"({\pict\pngblip\picw1\pich1\picwgoal63360\pichgoal63360 )";
            rtf += kPng;
            rtf += "}";
            break;
        }
    }
    rtf += shape == HelpShape::Table ? "\\pard}" : "\\par}";
    return rtf;
}

} // namespace velmar::test
