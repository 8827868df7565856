#pragma once

#include <functional>

class QThreadPool;

// Short work split across threads for the length of one call: the calling thread works, and so
// do the idle threads of a pool. Only idle threads are asked (as QtConcurrent's maps do): a busy
// pool leaves the work to the calling thread rather than queueing it behind other jobs, and a
// caller running on the pool itself cannot wait for jobs queued behind it. Every call returns only
// when each thread it started has ended its part, so the work may use the caller's frame.
//
// Any thread; `worker` and `item` must be safe to call on several threads at once.
namespace fanout
{
// Runs `worker` on the calling thread and on up to `helpers` idle threads of `pool` at once. The
// runs share the work among themselves (an atomic index of the next item, typically): a helper
// that starts when nothing is left returns at once.
void run(QThreadPool &pool, int helpers, const std::function<void()> &worker);

// Calls `item(i)` once for each i in [0, count), each thread taking the next item left.
void each(int count, QThreadPool &pool, const std::function<void(int index)> &item);
} // namespace fanout
