// Character formats (bold to hidden text) and paragraph formats (alignment, indents, spacing, tables).
#include "format_words.hpp"

#include <algorithm>

namespace velmar::rtf {

namespace {

bool ApplyCharacterWord(Keyword keyword, bool has_param, int value, int default_font, RunKey& run) {
    // A switch word turns on when it has no parameter or a nonzero one: \b and \b1 set bold, and
    // \b0 clears it.
    const bool on = !has_param || value != 0;
    switch (keyword) {
    case Keyword::Plain:
        // \plain resets every character format and then sets the font back to default_font.
        run = RunKey{};
        run.font = default_font;
        return true;
    case Keyword::Bold:
        run.bold = on;
        return true;
    case Keyword::Italic:
        run.italic = on;
        return true;
    case Keyword::Underline:
        run.underline = on;
        return true;
    case Keyword::UnderlineNone:
        run.underline = false;
        return true;
    case Keyword::Strike:
        run.strike = on;
        return true;
    case Keyword::FontSize:
        // Sizes are in half-points, so a bare \fs gives 24, which is 12 points; other values are
        // clamped to 2..3276.
        run.font_size = has_param ? std::clamp(value, 2, 3276) : 24;
        return true;
    case Keyword::ForeColor:
        run.fore_color = value;
        return true;
    case Keyword::BackColor:
    case Keyword::Highlight:
        // Background and highlight set the same field, so the later word wins.
        run.back_color = value;
        return true;
    case Keyword::Superscript:
        // Vertical-position words take no on/off parameter; only \nosupersub returns to the
        // baseline.
        run.vertical = VerticalPosition::Superscript;
        return true;
    case Keyword::Subscript:
        run.vertical = VerticalPosition::Subscript;
        return true;
    case Keyword::NoSuperSub:
        run.vertical = VerticalPosition::Baseline;
        return true;
    case Keyword::Hidden:
        run.hidden = on;
        return true;
    default:
        return false;
    }
}

bool ApplyParagraphWord(Keyword keyword, bool has_param, int value, ParagraphFormat& paragraph) {
    switch (keyword) {
    case Keyword::Pard:
        // \pard resets every paragraph format, in_table included.
        paragraph = ParagraphFormat{};
        return true;
    case Keyword::AlignLeft:
        paragraph.alignment = Alignment::Left;
        return true;
    case Keyword::AlignCenter:
        paragraph.alignment = Alignment::Center;
        return true;
    case Keyword::AlignRight:
        paragraph.alignment = Alignment::Right;
        return true;
    case Keyword::AlignJustify:
        paragraph.alignment = Alignment::Justify;
        return true;
    case Keyword::LeftIndent:
        // Indents may be negative, within ±kMaxTwips, while the spacing below is kept between 0
        // and kMaxTwips.
        paragraph.left_indent = std::clamp(value, -kMaxTwips, kMaxTwips);
        return true;
    case Keyword::RightIndent:
        paragraph.right_indent = std::clamp(value, -kMaxTwips, kMaxTwips);
        return true;
    case Keyword::FirstIndent:
        paragraph.first_line_indent = std::clamp(value, -kMaxTwips, kMaxTwips);
        return true;
    case Keyword::SpaceBefore:
        paragraph.space_before = std::clamp(value, 0, kMaxTwips);
        return true;
    case Keyword::SpaceAfter:
        paragraph.space_after = std::clamp(value, 0, kMaxTwips);
        return true;
    case Keyword::InTable:
        paragraph.in_table = !has_param || value != 0;
        return true;
    default:
        return false;
    }
}

} // namespace

bool ApplyFormatWord(Keyword keyword, bool has_param, int value, int default_font, RunKey& run,
                     ParagraphFormat& paragraph) {
    // Character words are tried first, and no keyword appears in both switches, so at most one
    // applies; false means the keyword is not a format word and is left to the caller.
    return ApplyCharacterWord(keyword, has_param, value, default_font, run) ||
           ApplyParagraphWord(keyword, has_param, value, paragraph);
}

} // namespace velmar::rtf
