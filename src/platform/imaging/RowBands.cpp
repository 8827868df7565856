#include "platform/imaging/RowBands.h"

#include "platform/WorkerPool.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace rowbands
{

void run(int height, QThreadPool *pool, int maxBands, const std::function<void(int, int)> &rows)
{
    if (height <= 0)
        return;
    if (!pool)
        pool = &WorkerPool::shared();
    int bands = maxBands > 0 ? maxBands : std::max(1, pool->maxThreadCount());
    // Bands of at least 16 rows: smaller ones cost more in hand-over than they save.
    bands = std::clamp(std::min(bands, height / 16), 1, 64);
    if (bands == 1) {
        rows(0, height);
        return;
    }
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < bands; ++i)
        ranges.emplace_back(height * i / bands, height * (i + 1) / bands);
    QtConcurrent::blockingMap(pool, ranges,
                              [&rows](const std::pair<int, int> &range) { rows(range.first, range.second); });
}

} // namespace rowbands
