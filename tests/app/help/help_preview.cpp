// Shows a help file the way a help page does and saves the view as a PNG, for looking at real documents:
// help_preview FILE OUT.png [WIDTH HEIGHT]
#include "file_error.hpp"
#include "help_document.hpp"

#include <QApplication>
#include <QTextEdit>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: help_preview FILE OUT.png [WIDTH HEIGHT]\n");
        return 2;
    }
    QTextEdit view;
    view.resize(argc > 4 ? std::atoi(argv[3]) : 833, argc > 4 ? std::atoi(argv[4]) : 480);
    try {
        velmar::LoadHelpDocument(view, argv[1]);
    } catch (const velmar::FileError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    view.show();
    QApplication::processEvents();
    return view.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
