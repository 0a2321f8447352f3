// Settings of the application object that the window relies on.
#pragma once

#include <QString>

// The classic style (group captions on the frame line, as the absolute layout of the form expects), the
// program's name and icon. Call once, after the QApplication exists.
void PrepareApplication();

// The program's first argument as given (empty when there is none); every further argument is ignored.
QString FirstArgument(int argc, const char* const* argv);

// Some library below the window system leaves the upper halves of the AVX registers in use; until they are
// cleared, every SSE instruction of the thread (and of threads it starts) pays a transition penalty. Measured on
// an AVX-512 Xeon: sin() 18 times slower, the synthesis of one output 10 ms instead of 0.7 ms. Call it before
// work that counts; it does nothing on processors without AVX.
void ClearUpperVectorState();
