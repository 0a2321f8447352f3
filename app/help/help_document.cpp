// The Qt sink of the RTF reader and the loading of help files into their views.
#include "help_document.hpp"

#include "code_pages.hpp"
#include "file_error.hpp"
#include "rtf_reader.hpp"

#include <QColor>
#include <QImage>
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
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace velmar {

namespace {

// RTF measures in twips; the view in pixels at 96 per inch.
constexpr double kTwipsPerPixel = 15.0;
constexpr int kMaxColumns = 64;
constexpr double kMaxPictureSide = 4000.0;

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

// Writes the reader's events into a QTextDocument through one cursor.
class DocumentSink : public rtf::Sink {
public:
    explicit DocumentSink(QTextDocument& document) : document_(document), cursor_(&document) {}

    void Text(std::string_view utf8, const rtf::CharFormat& format) override {
        Place();
        if (!(format == last_format_)) {
            last_format_ = format;
            last_qt_format_ = ToQt(format);
        }
        cursor_.insertText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), last_qt_format_);
    }

    void EndParagraph(const rtf::ParagraphFormat& format) override {
        Place();
        cursor_.setBlockFormat(ToQt(format));
        cursor_.insertBlock();
    }

    void InsertPicture(const rtf::Picture& picture) override {
        const QImage image = QImage::fromData(picture.data.data(), static_cast<int>(picture.data.size()),
                                              picture.kind == rtf::Picture::Kind::Png ? "PNG" : "JPEG");
        if (image.isNull()) {
            return; // undecodable, or beyond the image reader's allocation limit
        }
        double width = picture.goal_width > 0 ? Pixels(picture.goal_width) : image.width();
        double height = picture.goal_height > 0 ? Pixels(picture.goal_height) : image.height();
        width = std::clamp(width * picture.scale_x / 100.0, 1.0, kMaxPictureSide);
        height = std::clamp(height * picture.scale_y / 100.0, 1.0, kMaxPictureSide);
        const QUrl name(QStringLiteral("velmar-rtf-picture:%1").arg(++pictures_));
        document_.addResource(QTextDocument::ImageResource, name, image);
        QTextImageFormat format;
        format.setName(name.toString());
        format.setWidth(width);
        format.setHeight(height);
        Place();
        cursor_.insertImage(format);
    }

    void BeginRow(std::span<const int> edges) override {
        if (table_ == nullptr) {
            const int columns = std::clamp(static_cast<int>(edges.size()), 1, kMaxColumns);
            QTextTableFormat format;
            format.setBorder(1);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderCollapse(true);
            format.setCellSpacing(0);
            format.setCellPadding(3);
            if (static_cast<int>(edges.size()) == columns) {
                QList<QTextLength> widths;
                int left = 0;
                for (const int edge : edges) {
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
            table_ = cursor_.insertTable(1, columns, format);
            row_ = 0;
        } else {
            table_->appendRows(1);
            ++row_;
        }
        in_row_ = true;
        cell_ = 0;
        cursor_cell_ = -1;
    }

    void EndCell(const rtf::ParagraphFormat& format) override {
        Place();
        cursor_.setBlockFormat(ToQt(format));
        ++cell_;
    }

    void EndRow() override { in_row_ = false; }

    void EndDocument(const rtf::ParagraphFormat& format) override {
        Place();
        cursor_.setBlockFormat(ToQt(format));
    }

private:
    // Puts the cursor where the next content goes: into the current cell, or after a finished table.
    void Place() {
        if (in_row_) {
            const int column = std::min(cell_, kMaxColumns - 1);
            if (column >= table_->columns()) {
                table_->appendColumns(column - table_->columns() + 1);
            }
            if (column != cursor_cell_) {
                cursor_ = table_->cellAt(row_, column).lastCursorPosition();
                cursor_cell_ = column;
            }
        } else if (table_ != nullptr) {
            cursor_ = table_->lastCursorPosition();
            cursor_.movePosition(QTextCursor::NextBlock);
            table_ = nullptr;
        }
    }

    QTextDocument& document_;
    QTextCursor cursor_;
    rtf::CharFormat last_format_;
    QTextCharFormat last_qt_format_ = ToQt(rtf::CharFormat{});
    QTextTable* table_ = nullptr;
    int row_ = 0;
    int cell_ = 0;
    int cursor_cell_ = -1;
    bool in_row_ = false;
    int pictures_ = 0;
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

std::string ReadWholeFile(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw FileError(FileError::Operation::Read, path, std::error_code(errno, std::generic_category()));
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const std::error_code code(errno, std::generic_category());
            ::close(fd);
            throw FileError(FileError::Operation::Read, path, code);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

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
    const std::string bytes = ReadWholeFile(path);
    // Filled apart from the view, so the view lays it out once instead of after every insertion.
    auto* document = new QTextDocument(&view); // owned by the view; the next load deletes it
    document->setDefaultFont(view.font());
    const HelpFormat format = FillHelpDocument(*document, bytes);
    view.setDocument(document);
    return format;
}

} // namespace velmar
