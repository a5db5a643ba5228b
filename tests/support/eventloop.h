#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace murmelo::testing {

/// Waits until `done` holds, handling the calling thread's events meanwhile;
/// gives up after `timeoutMs`. `done` is asked every `pollMs` (make it longer
/// when asking is costly, as when it runs a program). Returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000, int pollMs = 1) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return done();
        const qint64 next = t.elapsed() + pollMs;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        } while (t.elapsed() < next);
    }
    return true;
}

/// Runs the event loop for `ms` milliseconds: for checks that something does
/// not happen, and for letting real time pass.
inline void runFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

/// Handles every event posted so far (queued meter updates and the like).
inline void drainEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace murmelo::testing
