// The RTF reader's formats as Qt's: character and paragraph formats, twips as pixels.
#pragma once

#include "rtf_reader.hpp"

#include <QTextBlockFormat>
#include <QTextCharFormat>

namespace velmar {

// RTF measures in twips; the view in pixels at 96 per inch.
inline constexpr double kTwipsPerPixel = 15.0;

inline double Pixels(int twips) {
    return twips / kTwipsPerPixel;
}

QTextCharFormat ToQt(const rtf::CharFormat& f);
QTextBlockFormat ToQt(const rtf::ParagraphFormat& f);

} // namespace velmar
