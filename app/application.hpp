// Settings of the application object that the window relies on.
#pragma once

#include <QString>

// The classic style (group captions on the frame line, as the absolute layout of the form expects), the
// program's name and icon. Call once, after the QApplication exists.
void PrepareApplication();

// The program's first argument as given (empty when there is none); every further argument is ignored.
QString FirstArgument(int argc, const char* const* argv);
