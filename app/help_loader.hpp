// Loading of a help document into its view.
#pragma once

#include <QString>

class QTextEdit;

// Replaces the view's content with the document at path. Returns an empty string when it was loaded, else a
// message naming the file and the system's reason; the view then keeps what it showed.
QString LoadHelpDocument(QTextEdit* view, const QString& path);
