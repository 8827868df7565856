#pragma once

// Waiting in window tests: the GUI event loop keeps running (widgets paint, players deliver
// frames, background results arrive) until a condition holds or the time is up.

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace window_test
{

// Returns false when the time ran out before `done` held.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
inline void pumpFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

} // namespace window_test
