// Settings of the application object that the window relies on.
#pragma once

#include <QString>
#include <ostream>
#include <thread>

// The classic style (group captions on the frame line, as the absolute layout of the form expects), the
// program's name and icon, Qt's own texts and the libraries' messages in Russian, decimal commas, the C library's
// numbers in the "C" locale. Call once, after the QApplication exists.
void PrepareApplication();

// The messages of the libraries below in Russian from the catalogue built into the window, whatever the locale, and
// numbers with a decimal comma. PrepareApplication calls it.
void SpeakRussian();

// Qt's own texts (the context menus of number fields and text views, the buttons of message boxes) in Russian,
// like the rest of the window, from Qt's catalogue (Debian: qt6-translations-l10n). Without the catalogue they
// stay English; false then.
bool LoadQtTranslations();

// Answers --help and -h with the usage and --version with the version, on `out`, and returns true when it did;
// any other arguments are left to the window. Runs before the toolkit starts, so it needs no display.
bool PrintInformation(int argc, const char* const* argv, std::ostream& out);

// The program's first argument as given (empty when there is none); every further argument is ignored.
QString FirstArgument(int argc, const char* const* argv);

// Some library below the window system leaves the upper halves of the AVX registers in use; until they are
// cleared, every SSE instruction of the thread (and of threads it starts) pays a transition penalty. Measured on
// an AVX-512 Xeon: sin() 18 times slower, the synthesis of one output 10 ms instead of 0.7 ms. Call it before
// work that counts; it does nothing on processors without AVX.
void RestoreFullSpeedMath();

// Connects the application to the D-Bus session bus on a worker thread, which ends once connected (or failed);
// call it right after the QApplication exists and keep the thread until the window is up. The accessibility
// bridge needs that connection when the first widget gets a name, and waits for it there: where no session bus
// address is set (an X session without one, ssh -X, Xvfb) libdbus first runs dbus-launch to find the bus, which
// costs about 10 ms. Begun early, that wait overlaps the building of the form.
std::jthread ConnectSessionBusEarly();
