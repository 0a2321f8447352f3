// Builds a help document from RTF: the reader's events become Qt's blocks, tables and pictures.
#pragma once

#include <string_view>

class QTextDocument;

namespace velmar {

// Adds the RTF document to the end of the QTextDocument. What could be laid out taller than the height bound
// (help_height_bound.hpp) at this text width is cut, with a note in its place.
void FillFromRtf(QTextDocument& document, std::string_view rtf, double textWidth);

} // namespace velmar
