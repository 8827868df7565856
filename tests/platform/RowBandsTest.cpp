// Row-parallel picture work (a colour cube's grading, dissolves) runs on the program's own pool: Qt's global
// pool is the one the GUI thread's paints split their work over and wait for.
#include "platform/imaging/RowBands.h"
#include "platform/TsanHandOver.h"
#include "platform/WorkerPool.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace row_bands_test
{

namespace
{

struct BandsSeen {
    std::mutex mutex;
    std::set<std::pair<int, int>> bands;
    bool onGlobalPool = false;
    bool elsewhere = false; // neither the program's pool nor the calling thread
};

TEST(RowBands, BandsCoverEveryRowOnceOnTheProgramsPoolNeverOnQtsGlobalPool)
{
    QThread *caller = QThread::currentThread();
    // Bands split over every thread the pool has, and a table of heights: one band, a few, many.
    for (const int height : {15, 100, 1080, 4096}) {
        BandsSeen seen;
        rowbands::run(height, nullptr, 0, [&](int first, int end) {
            QThread *here = QThread::currentThread();
            std::lock_guard lock(seen.mutex);
            seen.bands.emplace(first, end);
            if (QThreadPool::globalInstance()->contains(here))
                seen.onGlobalPool = true;
            if (here != caller && !WorkerPool::shared().contains(here))
                seen.elsewhere = true;
        });
        EXPECT_FALSE(seen.onGlobalPool) << height << " rows";
        EXPECT_FALSE(seen.elsewhere) << height << " rows";
        int next = 0;
        for (const auto &[first, end] : seen.bands) {
            EXPECT_EQ(first, next) << height << " rows";
            EXPECT_GE(end - first, std::min(height, 16));
            next = end;
        }
        EXPECT_EQ(next, height);
    }
}

} // namespace

TEST(RowBands, EachItemRunsOnceAndABusyPoolLeavesThemToTheCaller)
{
    // A pool whose only thread is held by other work: the items all run on the calling thread,
    // which neither waits for the pool nor leaves work queued behind the busy job.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore holding, gate;
    pool.start(handover::carry([&] {
        holding.release();
        gate.acquire();
    }));
    holding.acquire();
    for (const int count : {1, 7, 200}) {
        std::mutex mutex;
        std::vector<int> seen(size_t(count), 0);
        std::set<QThread *> threads;
        rowbands::each(count, &pool, [&](int i) {
            std::lock_guard lock(mutex);
            ++seen[size_t(i)];
            threads.insert(QThread::currentThread());
        });
        EXPECT_EQ(seen, std::vector<int>(size_t(count), 1)) << count << " items";
        EXPECT_EQ(threads, std::set<QThread *>{QThread::currentThread()}) << count << " items";
    }
    gate.release();
    pool.waitForDone();
    // With the pool free, every item still runs once, wherever it runs.
    std::mutex mutex;
    std::vector<int> seen(500, 0);
    rowbands::each(500, &pool, [&](int i) {
        std::lock_guard lock(mutex);
        ++seen[size_t(i)];
    });
    EXPECT_EQ(seen, std::vector<int>(500, 1));
}

} // namespace row_bands_test
