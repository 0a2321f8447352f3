// Help files into their views: the file read safely, its document built when the view is first shown.
#include "help_document.hpp"

#include "code_pages.hpp"
#include "file_error.hpp"
#include "help_document_sink.hpp"
#include "help_height_bound.hpp"
#include "regular_file.hpp"
#include "rtf_reader.hpp"

#include <QEvent>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <string>

namespace velmar {

namespace {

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
        FillFromRtf(document, bytes, textWidth);
        format = HelpFormat::Rtf;
    } else {
        QString text = QString::fromStdString(DecodePlainText(bytes));
        CutPlainTextToHeight(text, document.defaultFont(), textWidth);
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
