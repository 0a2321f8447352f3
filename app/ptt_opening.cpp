// The push-to-talk interface opened on a worker thread, its outcome handed back through the receiver's event loop.
#include "ptt_opening.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <mutex>

// Between the worker and the receiver's thread. `abandoned` and `receiver` are read and written under the mutex:
// the worker posts to the receiver only while it holds the mutex and the opening is not abandoned, and the
// opening is abandoned (under the mutex) before its receiver can go, so the worker never posts to a gone object.
struct PttOpening::Shared {
    std::mutex mutex;
    bool abandoned = false;
    QObject* receiver = nullptr;
    std::function<void(PttOpened)> done; // called on the receiver's thread only
    PttOpened outcome;                   // the worker's, handed over with the posted call
};

namespace {

// The openings' threads: owned by the application object, whose end waits for them, so no thread runs hamlib while
// the program's statics are destroyed. Several at a time, so that an opening waiting for a silent rigctld (hamlib
// waits up to 20 s) does not hold up the next one.
QThreadPool& OpeningThreads() {
    static QPointer<QThreadPool> pool;
    if (pool.isNull()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName(QStringLiteral("pttOpeningThreads"));
        pool->setMaxThreadCount(8);
    }
    return *pool;
}

} // namespace

PttOpening::PttOpening(const velmar::PttSettings& settings, Then then, QObject& receiver,
                       std::function<void(PttOpened)> done)
    : shared_(std::make_shared<Shared>()) {
    shared_->receiver = &receiver;
    shared_->done = std::move(done);
    OpeningThreads().start([shared = shared_, settings, then] {
        PttOpened outcome;
        outcome.description = velmar::DescribePtt(settings);
        try {
            outcome.ptt = velmar::OpenPtt(settings);
            outcome.keysTransmitter = outcome.ptt->KeysTransmitter();
            if (then == Then::Close) {
                outcome.ptt.reset(); // closing releases it
            }
        } catch (const velmar::PttError& error) {
            outcome.error = QString::fromStdString(error.what());
        } catch (const std::exception& error) {
            outcome.error = QString::fromStdString(velmar::DescribePtt(settings)) + QStringLiteral(": ") +
                            QString::fromLocal8Bit(error.what());
        }
        const std::lock_guard lock(shared->mutex);
        if (shared->abandoned) {
            return; // nobody waits: the interface, if it opened, is closed here, on this thread
        }
        shared->outcome = std::move(outcome);
        // Should the receiver go before this call runs, Qt drops the call and with it the last reference here.
        QMetaObject::invokeMethod(
            shared->receiver,
            [shared] {
                std::function<void(PttOpened)> done;
                PttOpened outcome;
                {
                    const std::lock_guard lock(shared->mutex);
                    if (shared->abandoned) {
                        return;
                    }
                    shared->abandoned = true; // delivered once
                    done = std::move(shared->done);
                    outcome = std::move(shared->outcome);
                }
                done(std::move(outcome)); // may destroy the PttOpening
            },
            Qt::QueuedConnection);
    });
}

PttOpening::~PttOpening() {
    const std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
}
