// Opening the push-to-talk interface on a worker thread, so that a port or a rigctld that takes seconds to answer
// leaves the window alive.
#pragma once

#include "ptt.hpp"
#include "ptt_settings.hpp"

#include <QString>
#include <functional>
#include <memory>

class QObject;

// What an opening came to: the interface (released), or the message why it could not be opened.
struct PttOpened {
    std::unique_ptr<velmar::Ptt> ptt; // null after a failure, and when the opening only checked
    std::string description;          // the method and device in words
    bool keysTransmitter = false;     // false for the method "none"
    QString error;                    // empty when it opened
};

// One opening in flight. OpenPtt runs on a thread of a pool that the application waits for when it ends; the
// outcome comes to `done` on the receiver's thread, through its event loop, unless this object has been
// destroyed (or the receiver has gone) by then: an interface opened for nobody is closed, which releases the
// transmitter. The receiver must outlive this object (hold it as a member of the receiver).
class PttOpening {
public:
    // Check: close the interface on the worker thread as soon as it has opened; `done` gets no interface, only
    // whether it answered. Keep: `done` gets the open interface.
    enum class Then { Keep, Close };

    PttOpening(const velmar::PttSettings& settings, Then then, QObject& receiver, std::function<void(PttOpened)> done);
    ~PttOpening();
    PttOpening(const PttOpening&) = delete;
    PttOpening& operator=(const PttOpening&) = delete;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};
