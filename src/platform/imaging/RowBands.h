#pragma once

#include <functional>

class QThreadPool;

// Row-parallel work on one picture: rows [0, height) split in bands of at least 16 rows (at most
// `maxBands`, or the pool's thread count when 0; at most 64), each handed to `rows(first, end)`.
// The bands run on `pool`, or on the program's general pool (AppPools) when null: never on Qt's
// global pool, which the GUI thread's paints wait on. A single band runs on the calling thread.
// Blocks until every band is done; `rows` must be safe to call for disjoint bands at once.
namespace rowbands
{
void run(int height, QThreadPool *pool, int maxBands,
         const std::function<void(int firstRow, int endRow)> &rows);
} // namespace rowbands
