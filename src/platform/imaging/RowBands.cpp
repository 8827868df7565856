#include "platform/imaging/RowBands.h"

#include "platform/AppPools.h"
#include "platform/FanOut.h"

#include <QThreadPool>

#include <algorithm>

namespace rowbands
{

void run(int height, QThreadPool *pool, int maxBands, const std::function<void(int, int)> &rows)
{
    if (height <= 0)
        return;
    if (!pool)
        pool = &AppPools::current().general();
    int bands = maxBands > 0 ? maxBands : std::max(1, pool->maxThreadCount());
    // Bands of at least 16 rows: smaller ones cost more in hand-over than they save.
    bands = std::clamp(std::min(bands, height / 16), 1, 64);
    if (bands == 1) {
        rows(0, height);
        return;
    }
    fanout::each(bands, *pool, [&](int i) { rows(height * i / bands, height * (i + 1) / bands); });
}

} // namespace rowbands
