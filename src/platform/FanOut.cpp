/*
 * Runs one worker on the calling thread and on the pool threads that tryStart accepts. A shared
 * counter under a mutex, with a condition variable, lets run return only after every started
 * helper has ended. each adds an atomic index of the next item on top of run.
 */
#include "platform/FanOut.h"

#include "platform/TsanHandOver.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace fanout
{

void run(QThreadPool &pool, int helpers, const std::function<void()> &worker)
{
    // Shared with the helpers: the last one may still hold the lock as the caller returns.
    struct Helpers {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0; // guarded by mutex
    };
    auto started = std::make_shared<Helpers>();
    // A pointer rather than a copy of the std::function: it stays valid because run waits for
    // every helper before returning.
    const std::function<void()> *work = &worker;
    for (int i = 0; i < helpers; ++i) {
        {
            std::lock_guard lock(started->mutex);
            // Counted before tryStart, so a helper that ends at once cannot bring the count to
            // zero before it was ever added.
            ++started->running;
        }
        const bool began = pool.tryStart(handover::carry([started, work] {
            (*work)();
            {
                std::lock_guard lock(started->mutex);
                --started->running;
            }
            started->ended.notify_all();
        }));
        // No idle thread took the job: its count is undone and no more are asked, leaving the work
        // to the threads already running.
        if (!began) {
            std::lock_guard lock(started->mutex);
            --started->running;
            break;
        }
    }
    worker();
    std::unique_lock lock(started->mutex);
    started->ended.wait(lock, [&] { return started->running == 0; });
}

void each(int count, QThreadPool &pool, const std::function<void(int index)> &item)
{
    if (count <= 0)
        return;
    std::atomic<int> next{0};
    run(pool, count - 1, [&] {
        // Each run takes the next index atomically until it reaches count. With count 3 and two
        // helpers, each index 0, 1 and 2 is handed out once, and a run that draws 3 or more stops.
        for (int i = next++; i < count; i = next++)
            item(i);
    });
}

} // namespace fanout
