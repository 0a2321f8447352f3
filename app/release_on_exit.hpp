// ReleaseOnExit: the window's transmitter is released before the program ends by a signal (SIGTERM, SIGHUP,
// SIGINT), by the end of the session, or by a lost display.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class ReleaseOnExit : public QObject {
    Q_OBJECT

public:
    // release: stops what is keyed and waits until the transmitter has been released; quit: ends the event loop.
    // Both run on the thread of the event loop (or, for a lost display, in the program's exit). One at a time.
    ReleaseOnExit(std::function<void()> release, std::function<void()> quit);
    ~ReleaseOnExit() override;
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

    // The signal that arrived last, 0 for none.
    int Signal() const { return signal_; }

private:
    void SignalArrived();
    void Release();

    std::function<void()> release_;
    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
    int signal_ = 0;
    bool releasing_ = false;
};
