// The control words that set how characters and paragraphs look, applied to a group's state.
#pragma once

#include "keywords.hpp"
#include "layout.hpp"
#include "rtf_reader.hpp"

namespace velmar::rtf {

// Applies a character or paragraph format word; false when the keyword is not one. \plain resets the
// character format to the document's default font.
bool ApplyFormatWord(Keyword keyword, bool has_param, int value, int default_font, RunKey& run,
                     ParagraphFormat& paragraph);

} // namespace velmar::rtf
