// The program's background threads (its pool of workers, the file writer): their work yields the
// processor to the threads a user waits on (the GUI thread, the cameras' decoders).
#include "platform/WorkerPool.h"
#include "platform/OrderedFileWriter.h"
#include "platform/ThreadPriority.h"
#include "platform/TsanHandOver.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace worker_pool_test
{

namespace
{

TEST(WorkerPool, EveryThreadOfThePoolRunsBelowTheThreadThatUsesIt)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "threads have a niceness of their own on Linux only";
#else
    QThreadPool &pool = WorkerPool::shared();
    const int threads = pool.maxThreadCount();
    const int mine = threadpriority::currentNiceness();
    // As many jobs as threads, each held until all run: every thread of the pool takes one.
    QSemaphore running, gate;
    std::mutex mutex;
    std::set<long> ids;
    std::vector<int> niceness;
    for (int i = 0; i < threads; ++i)
        pool.start(handover::carry([&] {
            {
                std::lock_guard lock(mutex);
                ids.insert(long(syscall(SYS_gettid)));
                niceness.push_back(threadpriority::currentNiceness());
            }
            running.release();
            gate.acquire();
        }));
    ASSERT_TRUE(running.tryAcquire(threads, 20000));
    gate.release(threads);
    pool.waitForDone();
    std::lock_guard lock(mutex); // what the jobs wrote, read as they wrote it
    EXPECT_EQ(int(ids.size()), threads);
    for (const int n : niceness)
        EXPECT_EQ(n, std::min(19, mine + WorkerPool::kNiceness));
#endif
}

TEST(WorkerPool, TheFileWriterRunsBelowTheThreadThatStartedIt)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "threads have a niceness of their own on Linux only";
#else
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int mine = threadpriority::currentNiceness();
    // A writer of its own, started from this thread by its first job.
    OrderedFileWriter writer;
    std::atomic<int> seen{-100};
    OrderedFileWriter::Job job;
    job.path = dir.filePath(QStringLiteral("record.json"));
    job.encode = [&seen]() -> std::optional<QByteArray> {
        seen = threadpriority::currentNiceness();
        return QByteArray("{}");
    };
    writer.submit(std::move(job));
    ASSERT_TRUE(writer.flushAll());
    EXPECT_EQ(seen.load(), std::min(19, mine + WorkerPool::kNiceness));
#endif
}

} // namespace

} // namespace worker_pool_test
