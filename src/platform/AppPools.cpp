#include "platform/AppPools.h"

#include "platform/LatestFirstQueue.h"
#include "platform/ThreadPriority.h"
#include "platform/TsanHandOver.h"

#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <memory>

namespace
{

std::atomic<AppPools *> s_current{nullptr};

} // namespace

AppPools::AppPools()
{
    const int threads = std::max(2, QThread::idealThreadCount());
    m_general.setMaxThreadCount(threads);
    m_lowPriority.setThreadPriority(QThread::LowPriority);
    m_lowPriority.setMaxThreadCount(threads);
    m_lowPriority.setExpiryTimeout(10000);
    m_reelFrames.setMaxThreadCount(2);
    m_fileOperations.setMaxThreadCount(2);
    m_tagWriter.setMaxThreadCount(1);
    m_frameGrabs = std::make_unique<LatestFirstQueue>(LatestFirstQueue::onPool(m_lowPriority),
                                                      std::max(2, QThread::idealThreadCount() / 2), 1024);
    AppPools *none = nullptr;
    s_current.compare_exchange_strong(none, this);
}

AppPools::~AppPools()
{
    m_frameGrabs.reset();
    waitForJobs();
    AppPools *self = this;
    s_current.compare_exchange_strong(self, nullptr);
}

AppPools &AppPools::current()
{
    AppPools *pools = s_current.load();
    assert(pools && "the program's main makes the AppPools before any work starts");
    return *pools;
}

QThreadPool &AppPools::general()
{
    std::call_once(m_generalStarted, [this] {
        const int threads = m_general.maxThreadCount();
        // Every thread of the pool is started now and lowered once, and kept: a thread the pool
        // made later would not be lowered. Each first job waits until all have started, so that
        // each runs on a thread of its own.
        m_general.setExpiryTimeout(-1);
        auto started = std::make_shared<QSemaphore>();
        for (int i = 0; i < threads; ++i)
            m_general.start(handover::carry([started, threads] {
                // Background work yields the processor to the GUI thread and the cameras'
                // decoders: on a machine of two cores, a few jobs of ours (an event's thumbnails,
                // frame indexes, a map) would otherwise take most of a turn's processor time from
                // the GUI thread.
                threadpriority::lowerCurrentThread(AppPools::kNiceness);
                started->release();
                started->tryAcquire(threads, 2000);
                started->release(threads);
            }));
    });
    return m_general;
}

void AppPools::waitForJobs()
{
    QThreadPool *const pools[] = {&m_general, &m_lowPriority, &m_reelFrames, &m_fileOperations, &m_tagWriter};
    // A job of one pool may start one on another already waited for: wait again until a pass
    // finds every pool idle.
    for (bool idle = false; !idle;) {
        for (QThreadPool *pool : pools)
            pool->waitForDone();
        idle = std::all_of(std::begin(pools), std::end(pools),
                           [](QThreadPool *pool) { return pool->waitForDone(0); });
    }
}
