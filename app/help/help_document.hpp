// Help documents: a help file's RTF (or plain text) turned into a QTextDocument and shown in a QTextEdit.
#pragma once

#include <filesystem>
#include <string_view>

class QTextDocument;
class QTextEdit;

namespace velmar {

enum class HelpFormat { Rtf, PlainText };

// Replaces the document's content with the file's bytes: read as RTF when they start like RTF, otherwise
// shown as plain text (UTF-8, or the Cyrillic code page 1251 when the bytes are not UTF-8).
HelpFormat FillHelpDocument(QTextDocument& document, std::string_view bytes);

// Reads the help file and shows it in the view, replacing what the view held. A file that exists but cannot
// be read throws FileError, whose message names the full path and the system's reason; the view is then
// left as it was.
HelpFormat LoadHelpDocument(QTextEdit& view, const std::filesystem::path& path);

} // namespace velmar
