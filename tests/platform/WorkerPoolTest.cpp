// The program's pool of background threads: its work yields the processor to the threads a user
// waits on (the GUI thread, the cameras' decoders).
#include "platform/WorkerPool.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace worker_pool_test
{

namespace
{

TEST(WorkerPool, EveryThreadOfThePoolRunsBelowTheThreadThatUsesIt)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "threads have a niceness of their own on Linux only";
#else
    QThreadPool &pool = WorkerPool::shared();
    const int threads = pool.maxThreadCount();
    const int mine = WorkerPool::niceness();
    // As many jobs as threads, each held until all run: every thread of the pool takes one.
    QSemaphore running, gate;
    std::mutex mutex;
    std::set<long> ids;
    std::vector<int> niceness;
    for (int i = 0; i < threads; ++i)
        pool.start([&] {
            {
                std::lock_guard lock(mutex);
                ids.insert(long(syscall(SYS_gettid)));
                niceness.push_back(WorkerPool::niceness());
            }
            running.release();
            gate.acquire();
        });
    ASSERT_TRUE(running.tryAcquire(threads, 20000));
    gate.release(threads);
    pool.waitForDone();
    EXPECT_EQ(int(ids.size()), threads);
    for (const int n : niceness)
        EXPECT_EQ(n, std::min(19, mine + WorkerPool::kNiceness));
#endif
}

} // namespace

} // namespace worker_pool_test
