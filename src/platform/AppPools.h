#pragma once

// Every user starts or waits for jobs on the pools it returns.
#include <QThreadPool>

#include <memory>
#include <mutex>

class LatestFirstQueue;

// The thread pools the program's own background work runs on, owned by the program's main (and by
// each test program's) for its whole run and handed to whoever starts work:
// - general(): reads of sidecars and event records, probes, thumbnails, maps drawn off screen, file
//   operations that are not file copies. Its threads run kNiceness below the thread that first
//   asked for the pool (Linux), and are all started then and kept.
// - lowPriority(): the latest-first queues of rows' pictures (LatestFirstQueue), at Qt's low
//   priority; the queue lowers each thread further.
// - reelFrames(): two threads for the reel editor's clip thumbnails and strobe frames.
// - fileOperations(): two threads for the library's copies, moves and trashing, so a long copy
//   never holds up the statistics and thumbnails on the general pool.
// - tagWriter(): one thread, so tag changes reach the event folders in the order made.
//
// Qt's global pool is left to Qt: the raster paint engine of Qt 6.4 splits a large fill, blend or
// image scaling of any thread (the GUI thread's paints among them) into pieces it runs on
// QThreadPool::globalInstance() and waits for. A job of ours holding every thread of that pool (a
// sidecar of megabytes being decoded, a map being drawn) would keep the GUI thread's paint waiting
// until it ended. Work of the program therefore never goes to the global pool.
//
// frameGrabs(): the latest-first queue of FrameGrabber::grabAsync's still frames, on
// lowPriority(); it goes before the pools, dropping the requests still waiting.
//
// The first AppPools made while none exists is current() until it is destroyed. Further ones (a
// test's own) are used through their accessors only. Code is handed its pools by its owner; the
// few places whose owner hands them none ask current():
// - free helpers called from paint code or from static entry points: FrameGrabber::grabAsync,
//   rowbands::run without a pool (the players' grading, the reel compositor's cube,
//   dissolves and plate blur), the symbol warm-ups of the edit timeline and of the telemetry overlay, and
//   filemanagerreveal::reveal.
//
// The pools are thread-safe. Destruction waits until every job of every pool has ended, jobs
// that the pools' jobs start on one another included: make it after the application object and
// destroy it before that object goes (the jobs draw with its fonts and platform) and after the
// windows that start work are gone.
class AppPools
{
  public:
    static constexpr int kNiceness = 5;

    AppPools();
    ~AppPools();
    AppPools(const AppPools &) = delete;
    AppPools &operator=(const AppPools &) = delete;

    // The program's pools; asserts one exists.
    static AppPools &current();

    QThreadPool &general();
    QThreadPool &lowPriority() { return m_lowPriority; }
    QThreadPool &reelFrames() { return m_reelFrames; }
    QThreadPool &fileOperations() { return m_fileOperations; }
    QThreadPool &tagWriter() { return m_tagWriter; }
    LatestFirstQueue &frameGrabs() { return *m_frameGrabs; }

    // Waits until every pool's jobs have ended (the destructor's wait), making no threads.
    void waitForJobs();

  private:
    QThreadPool m_general;
    std::once_flag m_generalStarted;
    QThreadPool m_lowPriority;
    QThreadPool m_reelFrames;
    QThreadPool m_fileOperations;
    QThreadPool m_tagWriter;
    std::unique_ptr<LatestFirstQueue> m_frameGrabs;
};
