// Messages in the language the program speaks: English as written in the code unless a translator is chosen.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmar {

// Gives the text of a message in the program's language: the chosen translator's text, English without one.
// Every message is written in English at its call; `xgettext --keyword=Tr` gathers them into po/velmar-signal.pot.
const char* Tr(const char* english);

// Marks an English text for the catalogue without translating it here (a table of texts translated later).
constexpr const char* TrLater(const char* english) {
    return english;
}

// How Tr translates, chosen once at start-up before any thread runs: the command-line tool asks gettext, the
// window its Russian catalogue. The translator returns its argument for a text it does not know.
using Translator = const char* (*)(const char* english);
void SetTranslator(Translator translator);

// A translated message with its values put in: {1} stands for the first value, {2} for the second, and so on, so a
// translation may put them in another order. Tr("cannot open {1}: {2}") and Fill(..., {path, reason}).
std::string Fill(std::string_view message, std::initializer_list<std::string_view> values);

// A number with the given decimal places and the decimal mark of the program's language: "6.9", "6,9".
std::string DecimalText(double value, int decimals);

// The system's reason for an errno value in the program's language: the common ones translated by the chosen
// translator in the system's own English words, any other as the C library words it in the current locale.
std::string SystemReason(int error);

} // namespace velmar
