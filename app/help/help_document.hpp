// Help documents: a help file's RTF (or plain text) turned into a QTextDocument and shown in a QTextEdit.
#pragma once

#include <filesystem>
#include <string_view>

class QTextDocument;
class QTextEdit;

namespace velmar {

enum class HelpFormat { Rtf, PlainText };

// The width of a help page's lines in the window's view.
inline constexpr double kHelpTextWidth = 825;

// Replaces the document's content with the file's bytes: read as RTF when they start like RTF, otherwise
// shown as plain text (UTF-8, or the Cyrillic code page 1251 when the bytes are not UTF-8). An RTF document whose
// laid-out height at this text width could reach the height at which Qt's layout stalls is cut before it, with a
// note in its place.
HelpFormat FillHelpDocument(QTextDocument& document, std::string_view bytes, double textWidth = kHelpTextWidth);

// Reads the help file now and shows it in the view from the view's first showing on (at once when the view is
// visible), replacing what the view held; until then the view keeps its text and nothing is laid out. Only a
// regular file of at most kMaxHelpFileBytes is read: it is opened without blocking, so a named pipe cannot
// stall the caller. A file that exists but cannot be read, is no regular file or is too large throws
// FileError, whose message names the full path and the reason; the view is then left as it was.
HelpFormat LoadHelpDocument(QTextEdit& view, const std::filesystem::path& path);

} // namespace velmar
