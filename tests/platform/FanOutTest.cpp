#include "platform/FanOut.h"
#include "support/BusyPool.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

namespace fan_out_test
{

TEST(FanOut, EachItemRunsOnceAndABusyPoolLeavesThemToTheCaller)
{
    // A pool whose only thread is held by other work: the items all run on the calling thread,
    // which neither waits for the pool nor leaves work queued behind the busy job.
    BusyPool busy;
    QThreadPool &pool = busy.pool();
    for (const int count : {1, 7, 200}) {
        std::mutex mutex;
        std::vector<int> seen(size_t(count), 0);
        std::set<QThread *> threads;
        fanout::each(count, pool, [&](int i) {
            std::lock_guard lock(mutex);
            ++seen[size_t(i)];
            threads.insert(QThread::currentThread());
        });
        EXPECT_EQ(seen, std::vector<int>(size_t(count), 1)) << count << " items";
        EXPECT_EQ(threads, std::set<QThread *>{QThread::currentThread()}) << count << " items";
    }
    busy.release();
    // With the pool free, every item still runs once, wherever it runs.
    std::mutex mutex;
    std::vector<int> seen(500, 0);
    fanout::each(500, pool, [&](int i) {
        std::lock_guard lock(mutex);
        ++seen[size_t(i)];
    });
    EXPECT_EQ(seen, std::vector<int>(500, 1));
}

// Each run ends before the call returns (the worker uses the caller's frame), and no more helpers
// than asked for join the calling thread, however many threads the pool has idle.
TEST(FanOut, RunUsesAtMostTheHelpersAskedForAndEndsWithThem)
{
    QThreadPool pool;
    pool.setMaxThreadCount(6);
    for (const int helpers : {0, 1, 2, 5}) {
        std::mutex mutex;
        std::set<QThread *> threads;
        std::atomic<int> runs{0}, ended{0};
        fanout::run(pool, helpers, [&] {
            ++runs;
            {
                std::lock_guard lock(mutex);
                threads.insert(QThread::currentThread());
            }
            ++ended;
        });
        EXPECT_EQ(ended.load(), runs.load()) << helpers << " helpers";
        EXPECT_LE(runs.load(), helpers + 1) << helpers << " helpers";
        EXPECT_TRUE(threads.count(QThread::currentThread())) << helpers << " helpers";
    }
}

} // namespace fan_out_test
