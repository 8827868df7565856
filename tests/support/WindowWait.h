#pragma once

// Waiting in window tests: the GUI event loop keeps running (widgets paint, players deliver
// frames, background results arrive) until a condition holds or the time is up.

#include "platform/AppPools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace window_test
{

// Returns false when the time ran out before `done` held.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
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

// Runs the event loop until the program's workers have no job left (work a window started in
// the background, such as pictures drawn ahead for sizes it may need), so that a test counting
// work done from then on counts only what it makes happen. A loaded machine may take long to
// finish them: the bound is generous.
inline bool waitForWorkers(int timeoutMs = 120000)
{
    return waitUntil([] { return AppPools::current().general().activeThreadCount() == 0; }, timeoutMs);
}

} // namespace window_test
