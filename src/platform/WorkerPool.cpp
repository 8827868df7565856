#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace
{
void waitForWorkers()
{
    WorkerPool::shared().waitForDone();
}
} // namespace

QThreadPool &WorkerPool::shared()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        qAddPostRoutine(&waitForWorkers); // when the application object goes, as Qt's own pool
        return true;
    }();
    (void)configured;
    return pool;
}
