#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{

void waitForWorkers()
{
    WorkerPool::shared().waitForDone();
}

// Background work yields the processor to the GUI thread and the cameras' decoders: on a
// machine of two cores, six decoders and a few jobs of ours (an event's thumbnails, frame
// indexes, a map) would otherwise take most of a turn's processor time from the GUI thread.
void lowerThisThread()
{
#ifdef Q_OS_LINUX
    // On Linux a niceness is a thread's own (who = its thread id); a new thread starts with its
    // maker's.
    const id_t self = id_t(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, self, std::min(19, now + WorkerPool::kNiceness));
#endif
}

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
            pool.start([started, threads] {
                lowerThisThread();
                started->release();
                started->tryAcquire(threads, 2000);
                started->release(threads);
            });
        qAddPostRoutine(&waitForWorkers); // when the application object goes, as Qt's own pool
        return true;
    }();
    (void)configured;
    return pool;
}

int WorkerPool::niceness()
{
#ifdef Q_OS_LINUX
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
#else
    return 0;
#endif
}
