// Text runs, paragraphs and table rows on their way to the sink: characters of one look are collected into a run,
// and a row is opened or closed as the content about to be sent needs it.
#pragma once

#include "character_sets.hpp"
#include "code_pages.hpp"
#include "rtf_reader.hpp"

#include <string>
#include <vector>

namespace velmar::rtf {

// Character state that decides how a run looks; runs are cut where it changes.
struct RunKey {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    bool in_table = false;
    VerticalPosition vertical = VerticalPosition::Baseline;
    int font_size = 24;
    int font = -1;
    int fore_color = 0;
    int back_color = 0;
    bool operator==(const RunKey&) const = default;
};

class Layout {
public:
    Layout(Sink& sink, const FontTable& fonts, const ColorTable& colors)
        : sink_(sink), fonts_(fonts), colors_(colors) {}

    // Appends a character of this look (key.in_table: whether its paragraph is in a table).
    void Append(char32_t c, const RunKey& key) {
        if (!run_.empty() && !(key == run_key_)) {
            FlushRun();
        }
        if (run_.empty()) {
            UpdateRow(key.in_table);
            run_key_ = key;
        }
        AppendUtf8(run_, c);
    }
    void FlushRun();
    // Opens or closes the table row that the content about to be sent belongs to.
    void UpdateRow(bool in_table);

    void Picture(const rtf::Picture& picture, bool in_table);
    void Paragraph(const ParagraphFormat& format);
    void Cell(const ParagraphFormat& format);
    void Row();
    void ClearCellEdges() { cell_edges_.clear(); }
    void CellEdge(int twips, std::size_t max_cells);
    // The last paragraph's format, which had no paragraph mark.
    void Finish(const ParagraphFormat& format);

private:
    Sink& sink_;
    const FontTable& fonts_;
    const ColorTable& colors_;
    std::vector<int> cell_edges_;
    bool row_open_ = false;
    // Text waiting to go to the sink, all with the same look.
    std::string run_;
    RunKey run_key_;
};

} // namespace velmar::rtf
