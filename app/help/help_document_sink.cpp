// The RTF reader's sink into a QTextDocument: text, paragraphs, pictures and tables, within the height bound.
#include "help_document_sink.hpp"

#include "help_formats.hpp"
#include "help_height_bound.hpp"
#include "rtf_reader.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>
#include <QTextTableFormat>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace velmar {

namespace {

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
                BlockBound& bound = CurrentBlockBound(cell);
                const BlockBound before = bound;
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
        const BlockBound before = CurrentBlockBound(cell);
        EndBlock(cell, format);
        if (TooTall()) { // an empty paragraph is a line too
            CurrentBlockBound(cell) = before;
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
        BlockBound& bound = CurrentBlockBound(cell);
        const BlockBound before = bound;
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
    struct Cell {
        std::vector<Event> events;
        std::optional<QTextBlockFormat> end;
        BlockBound bound;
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

    BlockBound& CurrentBlockBound(Cell* cell) { return cell != nullptr ? cell->bound : bound_; }

    // A block has ended (a paragraph, or a long one continued): its height goes into what is done.
    void EndBlock(Cell* cell, const rtf::ParagraphFormat& format) {
        BlockBound& bound = CurrentBlockBound(cell);
        // An empty block is a line of the format text would have there.
        bound.lineHeight = std::max(bound.lineHeight, last_metrics_.lineHeight);
        const double block =
            bound.Block(LineWidth(CellWidth(cell), format)) + Pixels(format.space_before) + Pixels(format.space_after);
        BlockBound next;
        next.done = bound.done + block;
        bound = next;
    }

    double RowHeight(const Row& row) const {
        double height = 0;
        for (std::size_t column = 0; column < row.cells.size(); ++column) {
            const BlockBound& bound = row.cells[column].bound;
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
    BlockBound bound_;     // of the flow outside tables since the last table
    double height_ = 0;    // bound of the tables and the flow before bound_
    bool cut_ = false;     // past kMaxDocumentHeight: the rest is left out
    std::map<std::tuple<std::string, int, bool, bool, bool>, TextMetrics> metrics_; // by the formats that set them
    TextMetrics last_metrics_ = Metrics(rtf::CharFormat{});
    int pictures_ = 0;
    double pictureHeight_ = 0; // pixels, of the pictures shown so far
    double decodedPixels_ = 0; // of their sources
};

} // namespace

void FillFromRtf(QTextDocument& document, std::string_view rtf, double textWidth) {
    DocumentSink sink(document, textWidth);
    rtf::Read(rtf, sink);
}

} // namespace velmar
