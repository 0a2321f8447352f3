// What the window tests share: the main window made as a start of the program makes it, and its widgets found by
// their object names.
#pragma once

#include "main_window.hpp"
#include "program_state.hpp"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QtGlobal>
#include <memory>

namespace velmar::test {

// The child of `root` named `name`. A test cannot go on without it, so a missing one ends the test program with
// its name.
template <typename T> T* FindNamed(const QObject& root, const QString& name) {
    T* widget = root.findChild<T*>(name);
    if (widget == nullptr) {
        qFatal("no widget %s", qPrintable(name));
    }
    return widget;
}

// Whether the window's start-up is over, waiting for it up to five seconds. The trainer's diagram is drawn once
// more just after start-up, which stops the ticks of a run begun before it (and with them its beeps); nobody
// presses "старт" that soon, and a test does not either.
inline bool StartUpOver(const MainWindow& window) {
    const QTimer* redraw = FindNamed<QTimer>(window, QStringLiteral("redrawTimer"));
    return QTest::qWaitFor([redraw] { return !redraw->isActive(); });
}

// Puts a fresh program state (`fresh`, or a default one) and a main window on it into `state` and `window`, as a
// start of the program with this first argument, once its start-up is over; the messages the window would show in a box
// are appended to `errors`. An earlier window is closed first, since it refers to the earlier state.
inline MainWindow& StartWindow(std::unique_ptr<ProgramState>& state, std::unique_ptr<MainWindow>& window,
                               QStringList& errors, const QString& argument = {},
                               std::unique_ptr<ProgramState> fresh = {}) {
    window.reset();
    state = fresh ? std::move(fresh) : std::make_unique<ProgramState>();
    window = std::make_unique<MainWindow>(*state, argument,
                                          [&errors](QWidget*, const QString& message) { errors.append(message); });
    if (!StartUpOver(*window)) {
        qFatal("the window's redraw after start-up never came");
    }
    return *window;
}

} // namespace velmar::test
