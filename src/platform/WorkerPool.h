#pragma once

// Every user starts or waits for jobs on the pool it returns.
#include <QThreadPool>

// The thread pool the program's own background work runs on: reads of sidecars and event
// records, probes, thumbnails, maps drawn off screen, file operations that are not file copies.
//
// Qt's global pool is left to Qt: the raster paint engine of Qt 6.4 splits a large fill, blend
// or image scaling of any thread (the GUI thread's paints among them) into pieces it runs on
// QThreadPool::globalInstance() and waits for. A job of ours holding every thread of that pool
// (a sidecar of megabytes being decoded, a map being drawn) would keep the GUI thread's paint
// waiting until it ended. Work of the program therefore never goes to the global pool.
//
// Thread-safe. A program waits for the jobs still running with waitForJobs() before its
// application object goes (they draw with its fonts and platform, which the GUI application tears
// down first); the core application's destruction waits for them too, as for the global pool.
//
// Its threads run at a lower priority than the thread that first used it (kNiceness more on Linux).
class WorkerPool
{
  public:
    static constexpr int kNiceness = 5;

    static QThreadPool &shared();

    // Waits until the pool's jobs have ended; returns at once (making no threads) when the
    // program never used the pool.
    static void waitForJobs();
};
