// A streaming reader of RTF documents: it decodes text, formats, tables and pictures and hands them to a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::rtf {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Color&) const = default;
};

enum class VerticalPosition { Baseline, Superscript, Subscript };

struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int font_size_half_points = 24; // RTF's unit; 24 is the 12 pt a document without \fs has
    std::string font_family;        // empty when the document names no font
    std::optional<Color> color;     // none: the view's own text colour
    std::optional<Color> background;
    VerticalPosition vertical = VerticalPosition::Baseline;
    bool operator==(const CharFormat&) const = default;
};

enum class Alignment { Left, Center, Right, Justify };

// Lengths in twips (1/1440 inch), as RTF gives them.
struct ParagraphFormat {
    Alignment alignment = Alignment::Left;
    int left_indent = 0;
    int right_indent = 0;
    int first_line_indent = 0; // negative for a hanging first line (bullets, numbers)
    int space_before = 0;
    int space_after = 0;
    bool in_table = false;
    bool operator==(const ParagraphFormat&) const = default;
};

struct Picture {
    enum class Kind { Png, Jpeg };
    Kind kind = Kind::Png;
    std::vector<std::uint8_t> data;
    int width = 0; // \picw, \pich: the picture's own size (pixels for bitmaps)
    int height = 0;
    int goal_width = 0; // \picwgoal, \pichgoal in twips; 0 when absent
    int goal_height = 0;
    int scale_x = 100; // \picscalex, \picscaley in percent
    int scale_y = 100;
};

// Receives the document in reading order. Text runs carry their character format; a paragraph's format
// arrives with its end, because RTF may change it anywhere inside the paragraph. Table rows arrive as
// BeginRow, the cells' content each closed by EndCell, then EndRow.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Text(std::string_view utf8, const CharFormat& format) = 0;
    virtual void EndParagraph(const ParagraphFormat& format) = 0;
    virtual void InsertPicture(const Picture& picture) = 0;
    // The right edges of the row's cells in twips, as \cellx defined them (may be empty).
    virtual void BeginRow(std::span<const int> cell_edges) = 0;
    virtual void EndCell(const ParagraphFormat& format) = 0;
    virtual void EndRow() = 0;
    // The document ended; the format belongs to the last paragraph, which had no paragraph mark.
    virtual void EndDocument(const ParagraphFormat& format) = 0;
};

struct Limits {
    std::size_t max_picture_bytes = 32u << 20; // a larger picture is dropped, not allocated
    std::size_t max_group_depth = 4096;        // deeper groups share the state of the deepest one
    std::size_t max_fonts = 4096;
    std::size_t max_colors = 4096;
    std::size_t max_cells = 64;
};

// True when the bytes start like an RTF document ("{\rtf").
bool LooksLikeRtf(std::string_view bytes);

// Feed the document in pieces of any size, then call Finish once. Never throws on bad input: what cannot
// be understood is skipped.
class Reader {
public:
    explicit Reader(Sink& sink, Limits limits = {});
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void Feed(std::string_view bytes);
    void Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads a whole document in one call.
void Read(std::string_view document, Sink& sink, Limits limits = {});

} // namespace velmar::rtf
