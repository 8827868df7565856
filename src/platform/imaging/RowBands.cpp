#include "platform/imaging/RowBands.h"

#include "platform/TsanHandOver.h"
#include "platform/WorkerPool.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rowbands
{

namespace
{

// The items of one call, shared with the pool's threads: a thread started late may outlive the
// call, and then finds no item left.
struct Items {
    Items(int count, const std::function<void(int)> &item) : count(count), item(&item) {}

    void work()
    {
        for (;;) {
            const int i = next.fetch_add(1);
            if (i >= count)
                return;
            (*item)(i);
            {
                std::lock_guard lock(mutex);
                ++done;
            }
            allDone.notify_all();
        }
    }

    const int count;
    const std::function<void(int)> *item; // the caller's, read only while an item is left
    std::atomic<int> next{0};
    std::mutex mutex; // guards done
    std::condition_variable allDone;
    int done = 0;
};

} // namespace

void each(int count, QThreadPool *pool, const std::function<void(int index)> &item)
{
    if (count <= 0)
        return;
    if (!pool)
        pool = &WorkerPool::shared();
    auto items = std::make_shared<Items>(count, item);
    // Only idle threads are asked (as QtConcurrent's maps do): a busy pool leaves the items to the
    // calling thread rather than queueing behind other work, and a caller on the pool itself
    // cannot wait for jobs queued behind it.
    for (int i = 1; i < count; ++i)
        if (!pool->tryStart(handover::carry([items] { items->work(); })))
            break;
    items->work();
    std::unique_lock lock(items->mutex);
    items->allDone.wait(lock, [&] { return items->done == count; });
}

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
    each(bands, pool, [&](int i) { rows(height * i / bands, height * (i + 1) / bands); });
}

} // namespace rowbands
