// RTF help documents of a chosen shape and size: ordinary ones, and those built to make a viewer slow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::test {

enum class HelpShape {
    Paragraphs,    // Russian paragraphs of a few hundred characters with bold, italic and colour
    FormattedRuns, // one paragraph of runs of one or two characters, each formatted unlike the one before
    Table,         // one table of two columns, a row per parameter
    TallLines,     // one paragraph of short lines (\line)
    TallPictures,  // one paragraph of small PNG pictures, each at a goal size of 44 inches square
    LargePictures, // a paragraph a picture, each a 1,000 x 1,000 PNG at a goal size of 44 inches square
    HugeLines,     // one paragraph of one-letter lines at 100 points (about 150 pixels a line)
};

constexpr HelpShape kLastHelpShape = HelpShape::HugeLines;

std::string_view ShapeName(HelpShape shape);

// A grey PNG picture of side x side pixels in hexadecimal, as RTF's \pict holds it.
std::string GreyPngHex(int side);

// A complete RTF document of the shape, at least `bytes` long and not much longer.
std::string MakeHelpDocument(HelpShape shape, std::size_t bytes);

} // namespace velmar::test
