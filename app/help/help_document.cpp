// The Qt sink of the RTF reader and the loading of help files into their views.
#include "help_document.hpp"

#include "code_pages.hpp"
#include "file_error.hpp"
#include "rtf_reader.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QString>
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
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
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

double Pixels(int twips) {
    return twips / kTwipsPerPixel;
}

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
    explicit DocumentSink(QTextDocument& document) : document_(document), cursor_(&document) {}

    void Text(std::string_view utf8, const rtf::CharFormat& format) override {
        if (!(format == last_format_)) {
            last_format_ = format;
            last_qt_format_ = ToQt(format);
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
                Put(cell, Event{Event::Kind::Text, text.left(take), last_qt_format_, {}});
                weight_ += take;
                text.remove(0, take);
            }
            if (!text.isEmpty()) {
                Put(cell, Event{Event::Kind::Continue, {}, {}, {}});
                weight_ = 0;
            }
        }
    }

    void EndParagraph(const rtf::ParagraphFormat& format) override {
        Put(CurrentCell(), Event{Event::Kind::Paragraph, {}, {}, ToQt(format)});
        weight_ = 0;
    }

    void InsertPicture(const rtf::Picture& picture) override {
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
            weight_ = 0;
        }
        Put(cell, Event{Event::Kind::Picture, {}, format, {}});
        weight_ += kPictureWeight;
    }

    void BeginRow(std::span<const int> edges) override {
        if (!table_) {
            table_.emplace();
            table_->edges.assign(edges.begin(), edges.end());
        }
        table_->rows.emplace_back();
        in_row_ = true;
        cell_ = 0;
        weight_ = 0;
    }

    void EndCell(const rtf::ParagraphFormat& format) override {
        Cell& cell = *CurrentCell();
        cell.end = ToQt(format);
        ++cell_;
        weight_ = 0;
    }

    void EndRow() override { in_row_ = false; }

    void EndDocument(const rtf::ParagraphFormat& format) override {
        FinishTable();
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
    };
    struct Row {
        std::vector<Cell> cells;
    };
    struct Table {
        std::vector<int> edges; // of the first row, for the column widths
        std::vector<Row> rows;
        int columns = 1;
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

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void ThrowRead(const std::filesystem::path& path, std::error_code code) {
    throw FileError(FileError::Operation::Read, path, code);
}

std::string ReadHelpFile(const std::filesystem::path& path) {
    int fd;
    do {
        // Non-blocking, so that a named pipe does not wait for a writer; O_NOCTTY, so a terminal is not taken.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ThrowRead(path, std::error_code(errno, std::generic_category()));
    }
    const Descriptor file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ThrowRead(path, std::error_code(errno, std::generic_category()));
    }
    if (!S_ISREG(status.st_mode)) {
        const std::error_code problem = SpecialFileProblem(status.st_mode);
        ThrowRead(path, problem ? problem : std::make_error_code(std::errc::invalid_argument));
    }
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxHelpFileBytes) {
        ThrowRead(path, FileProblem::HelpTooLarge);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ThrowRead(path, std::error_code(errno, std::generic_category()));
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > kMaxHelpFileBytes) {
            ThrowRead(path, FileProblem::HelpTooLarge); // it grew while being read
        }
    }
    return bytes;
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
        FillHelpDocument(*document, bytes_);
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

HelpFormat FillHelpDocument(QTextDocument& document, std::string_view bytes) {
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false); // nothing to undo, and recording every insertion costs time
    document.clear();
    HelpFormat format = HelpFormat::PlainText;
    if (rtf::LooksLikeRtf(bytes)) {
        // One edit block for the whole document: the document reports one change instead of one per run, and
        // cursors skip measuring their position after every insertion.
        EditBlock edit(document);
        DocumentSink sink(document);
        rtf::Read(bytes, sink);
        format = HelpFormat::Rtf;
    } else {
        document.setPlainText(QString::fromStdString(DecodePlainText(bytes)));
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
