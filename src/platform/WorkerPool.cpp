#include "platform/WorkerPool.h"

#include "platform/ThreadPriority.h"
#include "platform/TsanHandOver.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace
{

std::atomic<bool> s_made{false};

} // namespace

QThreadPool &WorkerPool::shared()
{
    static QThreadPool pool;
    static const bool configured = [] {
        const int threads = std::max(2, QThread::idealThreadCount());
        pool.setMaxThreadCount(threads);
        // Every thread of the pool is started now and lowered once, and kept: a thread the
        // pool made later would not be lowered. Each first job waits until all have started,
        // so that each runs on a thread of its own.
        pool.setExpiryTimeout(-1);
        auto started = std::make_shared<QSemaphore>();
        for (int i = 0; i < threads; ++i)
            pool.start(handover::carry([started, threads] {
                // Background work yields the processor to the GUI thread and the cameras'
                // decoders: on a machine of two cores, a few jobs of ours (an event's
                // thumbnails, frame indexes, a map) would otherwise take most of a turn's
                // processor time from the GUI thread.
                threadpriority::lowerCurrentThread(WorkerPool::kNiceness);
                started->release();
                started->tryAcquire(threads, 2000);
                started->release(threads);
            }));
        qAddPostRoutine(&WorkerPool::waitForJobs); // when the application object goes, as Qt's own pool
        s_made = true;
        return true;
    }();
    (void)configured;
    return pool;
}

void WorkerPool::waitForJobs()
{
    if (s_made)
        shared().waitForDone();
}
