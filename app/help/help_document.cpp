// The Qt sink of the RTF reader and the loading of help files into their views.
#include "help_document.hpp"

#include "code_pages.hpp"
#include "file_error.hpp"
#include "regular_file.hpp"
#include "rtf_reader.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QTextTable>
#include <QTextTableFormat>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

namespace velmar {

namespace {

// RTF measures in twips; the view in pixels at 96 per inch.
constexpr double kTwipsPerPixel = 15.0;
constexpr int kMaxColumns = 64;
// Bounds on a document's pictures, far above what a help document needs. A picture larger than this box is made
// to fit it. All pictures together may be 400,000 pixels tall as shown (a few hundred screens), far below the
// height at which Qt's layout stalls on tall lines (about 8.4 million pixels, its height of an unpaged page), and
// decode from 32 million source pixels, which bounds the time to open the page and the memory they keep.
constexpr double kMaxPictureWidth = 1600.0;
constexpr double kMaxPictureHeight = 1600.0;
constexpr int kMaxPictures = 2000;
constexpr double kMaxPicturesHeight = 400'000.0;
constexpr double kMaxDecodedPixels = 32'000'000.0;
// Stands where a picture past those bounds would be.
constexpr std::string_view kPictureNotShown = "[рисунок не показан]";
// Qt lays an unpaged document out as one page 8,388,607 pixels tall, and its layout stalls (for minutes or for
// good) on a line or picture that reaches that height. A document is therefore built only as long as an upper bound
// of its laid-out height stays within kMaxDocumentHeight; the rest is cut, and kDocumentCut says so. The bound takes
// every character as wide as three times its line's height (about 3.5 em; the font's widest glyph when wider),
// every wrapped line as half empty and an empty paragraph as a line, so it over-estimates ordinary prose about
// tenfold, while short lines (a line break each, as in a list) are counted as they are: 460,000 lines of 10 pt text
// (6.9 million pixels) still fit. A character the font lacks counts four times as tall and wide (another font
// draws it).
constexpr double kMaxDocumentHeight = 7'500'000.0;
constexpr std::string_view kDocumentCut = "[дальше справка не показана: она слишком длинная]";

double Pixels(int twips) {
    return twips / kTwipsPerPixel;
}

// What bounds the height of a run of text: the tallest line its characters may make and the widest they may be.
struct TextMetrics {
    double lineHeight = 0;
    double advance = 0; // per character
    std::shared_ptr<const QFontMetricsF> font;

    // A character the font lacks comes from another font, whose lines may be taller and glyphs wider (Tibetan
    // stacks, say); below U+0530 (Latin, Greek, Cyrillic) every font the view may pick has the characters.
    bool Foreign(char32_t c) const { return c >= 0x530 && !font->inFontUcs4(c); }
};

// How much taller and wider than the font's own a character from another font is taken to be.
constexpr double kForeignFactor = 4.0; // colour emoji at 10 points make lines about three times as tall

TextMetrics MeasureFont(const QFont& font, bool shifted) {
    auto shared = std::make_shared<const QFontMetricsF>(font);
    const QFontMetricsF& metrics = *shared;
    TextMetrics bound;
    bound.font = std::move(shared);
    bound.lineHeight = std::ceil(metrics.ascent() + metrics.descent() + std::max(metrics.leading(), 0.0));
    if (shifted) {
        bound.lineHeight *= 2; // superscript or subscript: the line grows by part of it
    }
    bound.advance = std::max(metrics.maxWidth(), 3.0 * bound.lineHeight);
    return bound;
}

// An upper bound of the lines a paragraph takes at a width: a segment (up to a line break) no wider than the width
// takes one line; word wrap fills each line of a longer one but its last at least half (a word that does not fit
// goes to the next line, a longer one is broken anywhere), and every line holds at least one character.
struct LineBound {
    double segments = 1;
    double widest = 0;     // segment
    double segment = 0;    // advance of the segment being written
    double advance = 0;    // of all characters and pictures, as wide as they may be
    double characters = 0; // characters and pictures

    void Add(double width) {
        segment += width;
        widest = std::max(widest, segment);
        advance += width;
        characters += 1;
    }
    void Break() {
        ++segments;
        segment = 0;
    }
    // A tab goes to a stop anywhere up to the line's end, so what follows it may need a line more.
    void Tab() {
        Break();
        ++segments;
    }
    double Lines(double width) const {
        if (widest <= width) {
            return segments;
        }
        return segments + (width > 1 ? std::min(2.0 * advance / width, characters) : characters);
    }
};

QColor ToQColor(const rtf::Color& c) {
    return QColor(c.red, c.green, c.blue);
}

QTextCharFormat ToQt(const rtf::CharFormat& f) {
    QTextCharFormat q;
    q.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
    q.setFontItalic(f.italic);
    q.setFontUnderline(f.underline);
    q.setFontStrikeOut(f.strike);
    q.setFontPointSize(f.font_size_half_points / 2.0);
    if (!f.font_family.empty()) {
        q.setFontFamilies({QString::fromStdString(f.font_family)});
    }
    if (f.color) {
        q.setForeground(ToQColor(*f.color));
    }
    if (f.background) {
        q.setBackground(ToQColor(*f.background));
    }
    switch (f.vertical) {
    case rtf::VerticalPosition::Baseline:
        break;
    case rtf::VerticalPosition::Superscript:
        q.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        break;
    case rtf::VerticalPosition::Subscript:
        q.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        break;
    }
    return q;
}

QTextBlockFormat ToQt(const rtf::ParagraphFormat& f) {
    QTextBlockFormat q;
    switch (f.alignment) {
    case rtf::Alignment::Left:
        q.setAlignment(Qt::AlignLeft);
        break;
    case rtf::Alignment::Center:
        q.setAlignment(Qt::AlignHCenter);
        break;
    case rtf::Alignment::Right:
        q.setAlignment(Qt::AlignRight);
        break;
    case rtf::Alignment::Justify:
        q.setAlignment(Qt::AlignJustify);
        break;
    }
    q.setLeftMargin(Pixels(f.left_indent));
    q.setRightMargin(Pixels(f.right_indent));
    q.setTextIndent(Pixels(f.first_line_indent));
    q.setTopMargin(Pixels(f.space_before));
    q.setBottomMargin(Pixels(f.space_after));
    if (f.first_line_indent < 0) {
        // A hanging first line holds a bullet or number and a tab: the tab goes to the text's indent, as in
        // word processors. Tab positions count from the first line's start.
        q.setTabPositions({QTextOption::Tab(Pixels(-f.first_line_indent), QTextOption::LeftTab)});
    }
    return q;
}

// Writes the reader's events into a QTextDocument through one cursor. Two things keep the cost linear in the
// document's size whatever its shape: a table is collected whole and made at its final size (rows appended
// one by one cost Qt a pass over the whole table each), and a paragraph longer than kMaxBlockWeight continues
// in a new block, so no single block (which Qt lays out in one piece) can take long to lay out or grow
// millions of pixels tall.
class DocumentSink : public rtf::Sink {
public:
    DocumentSink(QTextDocument& document, double textWidth)
        : document_(document), cursor_(&document), textWidth_(textWidth) {}

    void Text(std::string_view utf8, const rtf::CharFormat& format) override {
        if (cut_) {
            return;
        }
        if (!(format == last_format_)) {
            last_format_ = format;
            last_qt_format_ = ToQt(format);
            last_metrics_ = Metrics(format);
        }
        QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        Cell* cell = CurrentCell();
        while (!text.isEmpty()) {
            qsizetype take = text.size();
            if (weight_ + take > kMaxBlockWeight) {
                take = std::max<qsizetype>(kMaxBlockWeight - weight_, 0);
                // Prefer to continue after a space or a line break in the last quarter of what fits.
                for (qsizetype i = take; i > take * 3 / 4; --i) {
                    if (text[i - 1] == u' ' || text[i - 1] == QChar::LineSeparator) {
                        take = i;
                        break;
                    }
                }
            }
            if (take > 0) {
                const QString piece = text.left(take);
                Bound& bound = CurrentBound(cell);
                const Bound before = bound;
                bound.AddText(piece, last_metrics_);
                if (TooTall()) {
                    bound = before;
                    Cut();
                    return;
                }
                Put(cell, Event{Event::Kind::Text, piece, last_qt_format_, {}});
                weight_ += take;
                text.remove(0, take);
            }
            if (!text.isEmpty()) {
                Put(cell, Event{Event::Kind::Continue, {}, {}, {}});
                EndBlock(cell, {});
                weight_ = 0;
            }
        }
    }

    void EndParagraph(const rtf::ParagraphFormat& format) override {
        if (cut_) {
            return;
        }
        Cell* cell = CurrentCell();
        const Bound before = CurrentBound(cell);
        EndBlock(cell, format);
        if (TooTall()) { // an empty paragraph is a line too
            CurrentBound(cell) = before;
            Cut();
            return;
        }
        Put(cell, Event{Event::Kind::Paragraph, {}, {}, ToQt(format)});
        weight_ = 0;
    }

    void InsertPicture(const rtf::Picture& picture) override {
        if (cut_) {
            return;
        }
        QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(picture.data.data()),
                                                  static_cast<qsizetype>(picture.data.size()));
        QBuffer buffer(&data);
        QImageReader reader(&buffer, picture.kind == rtf::Picture::Kind::Png ? "PNG" : "JPEG");
        const QSize source = reader.size();
        if (!source.isValid() || source.isEmpty()) {
            return; // undecodable
        }
        double width = picture.goal_width > 0 ? Pixels(picture.goal_width) : source.width();
        double height = picture.goal_height > 0 ? Pixels(picture.goal_height) : source.height();
        width = std::max(width * picture.scale_x / 100.0, 1.0);
        height = std::max(height * picture.scale_y / 100.0, 1.0);
        // Larger than any help picture needs: made to fit, its proportions kept.
        const double fit = std::min({1.0, kMaxPictureWidth / width, kMaxPictureHeight / height});
        width = std::max(width * fit, 1.0);
        height = std::max(height * fit, 1.0);
        // Past the document's bounds a picture is a short note in the text.
        const double sourcePixels = static_cast<double>(source.width()) * source.height();
        if (pictures_ >= kMaxPictures || pictureHeight_ + height > kMaxPicturesHeight ||
            decodedPixels_ + sourcePixels > kMaxDecodedPixels) {
            Text(kPictureNotShown, last_format_);
            return;
        }
        // A source much larger than its place is decoded at the size it is shown; one that is not keeps its
        // pixels, so the painter scales it as before.
        if (sourcePixels > 4.0 * width * height) {
            reader.setScaledSize(QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))));
        }
        const QImage image = reader.read();
        decodedPixels_ += sourcePixels;
        if (image.isNull()) {
            return; // undecodable, or beyond the image reader's allocation limit
        }
        pictureHeight_ += height;
        const QUrl name(QStringLiteral("velmar-rtf-picture:%1").arg(++pictures_));
        document_.addResource(QTextDocument::ImageResource, name, image);
        QTextImageFormat format;
        format.setName(name.toString());
        format.setWidth(width);
        format.setHeight(height);
        Cell* cell = CurrentCell();
        if (weight_ + kPictureWeight > kMaxBlockWeight) {
            Put(cell, Event{Event::Kind::Continue, {}, {}, {}});
            EndBlock(cell, {});
            weight_ = 0;
        }
        Bound& bound = CurrentBound(cell);
        const Bound before = bound;
        bound.AddPicture(width, height);
        if (TooTall()) {
            bound = before;
            Cut();
            return;
        }
        Put(cell, Event{Event::Kind::Picture, {}, format, {}});
        weight_ += kPictureWeight;
    }

    void BeginRow(std::span<const int> edges) override {
        if (cut_) {
            return;
        }
        if (!table_) {
            table_.emplace(Table{}); // not emplace(): clang takes Table, nested here, for not default-constructible
            table_->edges.assign(edges.begin(), edges.end());
        }
        table_->rows.emplace_back();
        in_row_ = true;
        cell_ = 0;
        weight_ = 0;
    }

    void EndCell(const rtf::ParagraphFormat& format) override {
        if (cut_) {
            return;
        }
        Cell& cell = *CurrentCell();
        cell.end = ToQt(format);
        EndBlock(&cell, format);
        if (TooTall()) {
            Cut();
            return;
        }
        ++cell_;
        weight_ = 0;
    }

    void EndRow() override {
        if (cut_) {
            return;
        }
        if (TooTall()) { // the row's last empty paragraphs
            Cut();
            return;
        }
        in_row_ = false;
        table_->height += RowHeight(table_->rows.back());
    }

    void EndDocument(const rtf::ParagraphFormat& format) override {
        FinishTable();
        if (cut_) {
            QTextCharFormat note = ToQt(rtf::CharFormat{});
            note.setFontItalic(true);
            cursor_.insertBlock(QTextBlockFormat{});
            cursor_.insertText(QString::fromUtf8(kDocumentCut.data(), static_cast<qsizetype>(kDocumentCut.size())),
                               note);
            return;
        }
        cursor_.setBlockFormat(ToQt(format));
    }

private:
    struct Event {
        enum class Kind { Text, Paragraph, Picture, Continue };
        Kind kind;
        QString text;
        QTextCharFormat format; // of the text, or the picture's QTextImageFormat
        QTextBlockFormat block; // of the paragraph that ends
    };
    // An upper bound of the height of what has been written into one block (Qt's unit of layout) so far.
    struct Bound {
        LineBound lines;
        double lineHeight = 0; // of the tallest text
        double pictures = 0;   // heights of the pictures, each as if on a line of its own
        double done = 0;       // of the blocks before in the same cell or flow

        void AddText(const QString& text, const TextMetrics& metrics) {
            lineHeight = std::max(lineHeight, metrics.lineHeight);
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text[i];
                if (c == QChar::LineSeparator) {
                    lines.Break();
                } else if (c == u'\t') {
                    lines.Tab();
                } else if (c.isLowSurrogate()) {
                    continue; // counted with its high surrogate
                } else {
                    char32_t code = c.unicode();
                    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                        code = QChar::surrogateToUcs4(c, text[i + 1]);
                    }
                    if (metrics.Foreign(code)) {
                        lines.Add(kForeignFactor * metrics.advance);
                        lineHeight = std::max(lineHeight, kForeignFactor * metrics.lineHeight);
                    } else {
                        lines.Add(metrics.advance);
                    }
                }
            }
        }
        void AddPicture(double width, double height) {
            lines.Add(width);
            pictures += height;
        }
        double Block(double width) const { return lines.Lines(width) * lineHeight + pictures; }
    };
    struct Cell {
        std::vector<Event> events;
        std::optional<QTextBlockFormat> end;
        Bound bound;
    };
    struct Row {
        std::vector<Cell> cells;
    };
    struct Table {
        std::vector<int> edges; // of the first row, for the column widths
        std::vector<Row> rows;
        int columns = 1;
        double height = 0; // upper bound of the rows made so far
    };

    static constexpr qsizetype kMaxBlockWeight = 2000; // characters; a real help paragraph has a few hundred
    static constexpr std::size_t kMaxTableRows = 100;
    static constexpr qsizetype kPictureWeight = kMaxBlockWeight / 8; // at most 8 pictures a block

    // The cell that content goes to while a table row is open, else none: content after a table ends it.
    Cell* CurrentCell() {
        if (in_row_) {
            const int column = std::min(cell_, kMaxColumns - 1);
            Row& row = table_->rows.back();
            if (static_cast<int>(row.cells.size()) <= column) {
                row.cells.resize(column + 1);
            }
            table_->columns = std::max(table_->columns, column + 1);
            return &row.cells[column];
        }
        FinishTable();
        return nullptr;
    }

    TextMetrics Metrics(const rtf::CharFormat& format) {
        const auto key = std::make_tuple(format.font_family, format.font_size_half_points, format.bold, format.italic,
                                         format.vertical != rtf::VerticalPosition::Baseline);
        const auto found = metrics_.find(key);
        if (found != metrics_.end()) {
            return found->second;
        }
        const TextMetrics metrics = MeasureFont(ToQt(format).font().resolve(document_.defaultFont()),
                                                format.vertical != rtf::VerticalPosition::Baseline);
        metrics_.emplace(key, metrics);
        return metrics;
    }

    // The width lines of a paragraph of this format may take in a cell (or the page) this wide.
    static double LineWidth(double width, const rtf::ParagraphFormat& format) {
        return width - std::max(Pixels(format.left_indent), 0.0) - std::max(Pixels(format.right_indent), 0.0) -
               std::max(Pixels(format.first_line_indent), 0.0);
    }

    // The width of the cell being written (padding off), or of the page outside tables; the paragraph's indents
    // are known only at its end, so they are taken off there.
    double CellWidth(const Cell* cell) const {
        return cell == nullptr ? textWidth_ : ColumnWidth(std::min(cell_, kMaxColumns - 1));
    }

    // A column's width as the table is made (FinishTable), padding off; one without an edge could be as narrow as
    // Qt may make it.
    double ColumnWidth(int column) const {
        const auto index = static_cast<std::size_t>(column);
        if (index >= table_->edges.size()) {
            return 1;
        }
        int left = 0;
        for (std::size_t i = 0; i < index; ++i) {
            left = std::max(table_->edges[i], left);
        }
        return Pixels(std::max(table_->edges[index] - left, 15)) - 8;
    }

    Bound& CurrentBound(Cell* cell) { return cell != nullptr ? cell->bound : bound_; }

    // A block has ended (a paragraph, or a long one continued): its height goes into what is done.
    void EndBlock(Cell* cell, const rtf::ParagraphFormat& format) {
        Bound& bound = CurrentBound(cell);
        // An empty block is a line of the format text would have there.
        bound.lineHeight = std::max(bound.lineHeight, last_metrics_.lineHeight);
        const double block =
            bound.Block(LineWidth(CellWidth(cell), format)) + Pixels(format.space_before) + Pixels(format.space_after);
        Bound next;
        next.done = bound.done + block;
        bound = next;
    }

    double RowHeight(const Row& row) const {
        double height = 0;
        for (std::size_t column = 0; column < row.cells.size(); ++column) {
            const Bound& bound = row.cells[column].bound;
            height = std::max(height, bound.done + bound.Block(ColumnWidth(static_cast<int>(column))));
        }
        return height + 8; // padding and border
    }

    // Whether the document as written so far may be taller than kMaxDocumentHeight.
    bool TooTall() const {
        double height = height_;
        if (table_) {
            height += table_->height + (in_row_ ? RowHeight(table_->rows.back()) : 0.0);
        }
        height += bound_.done + bound_.Block(LineWidth(textWidth_, {}));
        return height > kMaxDocumentHeight;
    }

    // Nothing more is written; a row being written is left out, and EndDocument adds the note.
    void Cut() {
        cut_ = true;
        if (in_row_) {
            table_->rows.pop_back();
            in_row_ = false;
            if (table_->rows.empty()) {
                table_.reset();
            }
        }
    }

    void Put(Cell* cell, Event event) {
        if (cell != nullptr) {
            cell->events.push_back(std::move(event));
        } else {
            Apply(cursor_, event);
        }
    }

    static void Apply(QTextCursor& cursor, const Event& event) {
        switch (event.kind) {
        case Event::Kind::Text:
            cursor.insertText(event.text, event.format);
            break;
        case Event::Kind::Paragraph:
            cursor.setBlockFormat(event.block);
            cursor.insertBlock();
            break;
        case Event::Kind::Picture:
            cursor.insertImage(event.format.toImageFormat());
            break;
        case Event::Kind::Continue:
            cursor.insertBlock();
            break;
        }
    }

    // Makes the collected table at its final size and fills its cells in document order: each cell starts one
    // position after the end of the one before, so no cell is looked up.
    void FinishTable() {
        if (!table_) {
            return;
        }
        Table table = std::move(*table_);
        table_.reset();
        const std::size_t joints = table.rows.size() / kMaxTableRows + 1; // where one table of 100 rows meets the next
        height_ += table.height + static_cast<double>(joints) * 2;
        const int columns = std::clamp(std::max(table.columns, static_cast<int>(table.edges.size())), 1, kMaxColumns);
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(3);
        if (static_cast<int>(table.edges.size()) == columns) {
            QList<QTextLength> widths;
            int left = 0;
            for (const int edge : table.edges) {
                widths.append(QTextLength(QTextLength::FixedLength, Pixels(std::max(edge - left, 15))));
                left = std::max(edge, left);
            }
            format.setColumnWidthConstraints(widths);
        }
        // A table goes in front of the cursor's block; an empty block there would show as a blank line above
        // the table, so the table takes the end of the previous paragraph instead.
        const QTextBlock previous = cursor_.block().previous();
        if (cursor_.block().length() == 1 && previous.isValid() &&
            QTextCursor(previous).currentFrame() == document_.rootFrame()) {
            cursor_.deletePreviousChar();
        }
        // Qt lays out a table as one piece, in time that grows faster than its rows: a long table is made of
        // tables of kMaxTableRows rows one under the other, each laid out when it comes into view.
        QTextTable* made = nullptr;
        for (std::size_t first = 0; first < table.rows.size(); first += kMaxTableRows) {
            const std::size_t count = std::min(kMaxTableRows, table.rows.size() - first);
            if (made != nullptr) {
                cursor_ = made->lastCursorPosition();
                cursor_.movePosition(QTextCursor::NextBlock);
                // The block that Qt needs between two tables, made as thin as a block can be.
                QTextBlockFormat joint;
                joint.setLineHeight(1, QTextBlockFormat::FixedHeight);
                cursor_.setBlockFormat(joint);
                QTextCharFormat tiny;
                tiny.setFontPointSize(1);
                cursor_.setBlockCharFormat(tiny);
            }
            made = cursor_.insertTable(static_cast<int>(count), columns, format);
            QTextCursor cell = made->cellAt(0, 0).firstCursorPosition();
            bool firstCell = true;
            for (std::size_t r = first; r < first + count; ++r) {
                const Row& row = table.rows[r];
                for (int column = 0; column < columns; ++column) {
                    if (!firstCell) {
                        cell.setPosition(cell.position() + 1);
                    }
                    firstCell = false;
                    if (column >= static_cast<int>(row.cells.size())) {
                        continue;
                    }
                    for (const Event& event : row.cells[column].events) {
                        Apply(cell, event);
                    }
                    if (row.cells[column].end) {
                        cell.setBlockFormat(*row.cells[column].end);
                    }
                }
            }
        }
        cursor_ = made->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
    }

    QTextDocument& document_;
    QTextCursor cursor_;
    rtf::CharFormat last_format_;
    QTextCharFormat last_qt_format_ = ToQt(rtf::CharFormat{});
    std::optional<Table> table_;
    int cell_ = 0;
    bool in_row_ = false;
    qsizetype weight_ = 0; // of the block being written
    double textWidth_;     // of the view's page, for the height bound
    Bound bound_;          // of the flow outside tables since the last table
    double height_ = 0;    // bound of the tables and the flow before bound_
    bool cut_ = false;     // past kMaxDocumentHeight: the rest is left out
    std::map<std::tuple<std::string, int, bool, bool, bool>, TextMetrics> metrics_; // by the formats that set them
    TextMetrics last_metrics_ = Metrics(rtf::CharFormat{});
    int pictures_ = 0;
    double pictureHeight_ = 0; // pixels, of the pictures shown so far
    double decodedPixels_ = 0; // of their sources
};

class EditBlock {
public:
    explicit EditBlock(QTextDocument& document) : cursor_(&document) { cursor_.beginEditBlock(); }
    ~EditBlock() { cursor_.endEditBlock(); }
    EditBlock(const EditBlock&) = delete;
    EditBlock& operator=(const EditBlock&) = delete;

private:
    QTextCursor cursor_;
};

std::string ReadHelpFile(const std::filesystem::path& path) {
    try {
        return ReadRegularFile(path, kMaxHelpFileBytes);
    } catch (const FileTooLargeError&) {
        throw FileError(FileError::Operation::Read, path, FileProblem::HelpTooLarge);
    }
}

// Holds a help file's bytes until its view is first shown, then builds the document and gives it to the view:
// start-up reads the file but lays out nothing, and a view that is never opened costs nothing more.
class PendingHelp : public QObject {
public:
    PendingHelp(QTextEdit& view, std::string bytes) : QObject(&view), view_(view), bytes_(std::move(bytes)) {
        view.installEventFilter(this);
    }

    void Show() {
        view_.removeEventFilter(this);
        // Filled apart from the view, so the view lays it out once instead of after every insertion.
        auto* document = new QTextDocument(&view_); // owned by the view; the next load deletes it
        document->setDefaultFont(view_.font());
        // The width lines take in the view (the window does not change its size), for the document's height bound;
        // a scroll bar that appears later takes its part.
        const int scrollBar = view_.verticalScrollBar()->isVisible()
                                  ? 0
                                  : view_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view_);
        FillHelpDocument(*document, bytes_, view_.viewport()->width() - scrollBar - 2 * document->documentMargin());
        view_.setDocument(document); // deletes the view's earlier document when the view owned it
        bytes_ = {};
        shown_ = true;
        deleteLater();
    }

    void Cancel() { shown_ = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &view_ && event->type() == QEvent::Show && !shown_) {
            Show();
        }
        return false;
    }

private:
    QTextEdit& view_;
    std::string bytes_;
    bool shown_ = false;
};

} // namespace

HelpFormat FillHelpDocument(QTextDocument& document, std::string_view bytes, double textWidth) {
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false); // nothing to undo, and recording every insertion costs time
    document.clear();
    HelpFormat format = HelpFormat::PlainText;
    if (rtf::LooksLikeRtf(bytes)) {
        // One edit block for the whole document: the document reports one change instead of one per run, and
        // cursors skip measuring their position after every insertion.
        EditBlock edit(document);
        DocumentSink sink(document, textWidth);
        rtf::Read(bytes, sink);
        format = HelpFormat::Rtf;
    } else {
        QString text = QString::fromStdString(DecodePlainText(bytes));
        // The same height bound as for RTF: one font, a block a line.
        const TextMetrics metrics = MeasureFont(document.defaultFont(), false);
        double height = 0;
        for (qsizetype start = 0; start < text.size();) {
            qsizetype end = text.indexOf(u'\n', start);
            end = end < 0 ? text.size() : end;
            LineBound lines;
            double lineHeight = metrics.lineHeight;
            for (qsizetype i = start; i < end; ++i) {
                const QChar c = text[i];
                if (c == u'\t') {
                    lines.Tab();
                } else if (!c.isLowSurrogate()) {
                    const char32_t code = c.isHighSurrogate() && i + 1 < end && text[i + 1].isLowSurrogate()
                                              ? QChar::surrogateToUcs4(c, text[i + 1])
                                              : c.unicode();
                    const bool foreign = metrics.Foreign(code);
                    lines.Add(foreign ? kForeignFactor * metrics.advance : metrics.advance);
                    lineHeight = foreign ? kForeignFactor * metrics.lineHeight : lineHeight;
                }
            }
            height += lines.Lines(textWidth) * lineHeight;
            if (height > kMaxDocumentHeight) {
                text.truncate(start);
                text += QString::fromUtf8(kDocumentCut.data(), static_cast<qsizetype>(kDocumentCut.size()));
                break;
            }
            start = end + 1;
        }
        document.setPlainText(text);
    }
    document.setUndoRedoEnabled(undo);
    return format;
}

HelpFormat LoadHelpDocument(QTextEdit& view, const std::filesystem::path& path) {
    std::string bytes = ReadHelpFile(path);
    const HelpFormat format = rtf::LooksLikeRtf(bytes) ? HelpFormat::Rtf : HelpFormat::PlainText;
    for (QObject* child : view.children()) {
        if (auto* earlier = dynamic_cast<PendingHelp*>(child)) {
            view.removeEventFilter(earlier);
            earlier->deleteLater(); // it may be the one showing a document right now
            earlier->Cancel();
        }
    }
    auto* pending = new PendingHelp(view, std::move(bytes));
    if (view.isVisible()) {
        pending->Show();
    }
    return format;
}

} // namespace velmar
