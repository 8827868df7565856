#pragma once

#include <functional>

class QThreadPool;

// Row-parallel work on one picture: rows [0, height) split in bands of at least 16 rows (at most
// `maxBands`, or the pool's thread count when 0; at most 64), each handed to `rows(first, end)`.
// The bands run on `pool`, or on the program's own pool (WorkerPool) when null: never on Qt's
// global pool, which the GUI thread's paints wait on. A single band runs on the calling thread.
// Blocks until every band is done; `rows` must be safe to call for disjoint bands at once.
namespace rowbands
{
void run(int height, QThreadPool *pool, int maxBands,
         const std::function<void(int firstRow, int endRow)> &rows);

// Calls `item(i)` once for each i in [0, count): on the calling thread and on as many threads of
// `pool` (the program's own when null) as are idle, each taking the next item left. Blocks until
// every item is done; `item` must be safe to call for different items at once. A pool thread that
// starts only after the items have all been taken returns at once, without touching `item`.
void each(int count, QThreadPool *pool, const std::function<void(int index)> &item);
} // namespace rowbands
