// Row-parallel picture work (a colour cube's grading, dissolves) runs on the program's own pool: Qt's global
// pool is the one the GUI thread's paints split their work over and wait for.
#include "platform/imaging/RowBands.h"
#include "platform/AppPools.h"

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
            if (here != caller && !AppPools::current().general().contains(here))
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

} // namespace row_bands_test
