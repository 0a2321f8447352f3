// Runs become the sink's text with their character format; paragraph, cell and row marks end what is open.
#include "layout.hpp"

#include "keywords.hpp"

#include <algorithm>

namespace velmar::rtf {

// Builds a CharFormat from run_key_ and sends all the collected UTF-8 text in one Text call. An
// empty run does nothing, so callers can flush without checking first.
void Layout::FlushRun() {
    if (run_.empty()) {
        return;
    }
    CharFormat format;
    format.bold = run_key_.bold;
    format.italic = run_key_.italic;
    format.underline = run_key_.underline;
    format.strike = run_key_.strike;
    format.font_size_half_points = run_key_.font_size;
    format.vertical = run_key_.vertical;
    // A font index that is not in the table leaves font_family at its default.
    if (const FontInfo* font = fonts_.Find(run_key_.font)) {
        format.font_family = font->family;
    }
    format.color = colors_.At(run_key_.fore_color);
    format.background = colors_.At(run_key_.back_color);
    sink_.Text(run_, format);
    run_.clear();
}

// Flushes before a row boundary so that pending text stays on the side of the boundary it was
// written on. When in_table already matches row_open_, the call changes nothing.
void Layout::UpdateRow(bool in_table) {
    if (in_table && !row_open_) {
        FlushRun();
        sink_.BeginRow(cell_edges_);
        row_open_ = true;
    } else if (!in_table && row_open_) {
        FlushRun();
        sink_.EndRow();
        row_open_ = false;
    }
}

void Layout::Picture(const rtf::Picture& picture, bool in_table) {
    FlushRun();
    UpdateRow(in_table);
    sink_.InsertPicture(picture);
}

void Layout::Paragraph(const ParagraphFormat& format) {
    FlushRun();
    UpdateRow(format.in_table);
    sink_.EndParagraph(format);
}

// A \cell with no row open opens one first, whether or not the paragraph had \intbl, so every
// EndCell falls between a BeginRow and an EndRow.
void Layout::Cell(const ParagraphFormat& format) {
    FlushRun();
    if (!row_open_) {
        sink_.BeginRow(cell_edges_);
        row_open_ = true;
    }
    sink_.EndCell(format);
}

// A \row with no open row only flushes the pending text.
void Layout::Row() {
    FlushRun();
    if (row_open_) {
        sink_.EndRow();
        row_open_ = false;
    }
}

// Each edge is clamped into 0..kMaxTwips, so -50 becomes 0. Edges beyond max_cells are dropped.
// Only ClearCellEdges empties the list, so rows without a \trowd keep adding edges until the limit
// is reached.
void Layout::CellEdge(int twips, std::size_t max_cells) {
    if (cell_edges_.size() < max_cells) {
        cell_edges_.push_back(std::clamp(twips, 0, kMaxTwips));
    }
}

void Layout::Finish(const ParagraphFormat& format) {
    FlushRun();
    if (row_open_) {
        sink_.EndRow();
        row_open_ = false;
    }
    sink_.EndDocument(format);
}

} // namespace velmar::rtf
