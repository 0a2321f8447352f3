// Settings of the application object that the window relies on.
#pragma once

// The classic style (group captions on the frame line, as the absolute layout of the form expects), the
// program's name and icon. Call once, after the QApplication exists.
void PrepareApplication();
