// The program's pools: their settings, that their background threads yield the processor to the
// threads a user waits on (the GUI thread, the cameras' decoders), and that their owner's end
// waits for their work.
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/ThreadPriority.h"
#include "platform/TsanHandOver.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace app_pools_test
{

namespace
{

TEST(AppPools, EachPoolHasItsThreadsAndPriority)
{
    AppPools pools;
    const int ideal = std::max(2, QThread::idealThreadCount());
    const struct {
        const char *name;
        QThreadPool &pool;
        int threads;
        QThread::Priority priority;
    } cases[] = {
        {"general", pools.general(), ideal, QThread::InheritPriority},
        {"lowPriority", pools.lowPriority(), ideal, QThread::LowPriority},
        {"reelFrames", pools.reelFrames(), 2, QThread::InheritPriority},
        {"fileOperations", pools.fileOperations(), 2, QThread::InheritPriority},
        {"tagWriter", pools.tagWriter(), 1, QThread::InheritPriority},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pool.maxThreadCount(), c.threads);
        EXPECT_EQ(c.pool.threadPriority(), c.priority);
    }
    EXPECT_EQ(pools.general().expiryTimeout(), -1); // its lowered threads are kept
    EXPECT_EQ(pools.lowPriority().expiryTimeout(), 10000);
}

TEST(AppPools, TheFirstIsTheProgramsAndAnotherIsItsOwn)
{
    AppPools &program = AppPools::current(); // the test program's, made by its main
    {
        AppPools own;
        EXPECT_EQ(&AppPools::current(), &program);
        EXPECT_NE(&own.general(), &program.general());
    }
    EXPECT_EQ(&AppPools::current(), &program);
}

TEST(AppPools, DestructionWaitsForQueuedWorkAndWhatItStarts)
{
    auto pools = std::make_unique<AppPools>();
    QSemaphore gate;
    std::atomic<int> ended{0};
    std::atomic<bool> chainedEnded{false};
    QThreadPool &general = pools->general();
    // The one writer thread is held, so the jobs behind it wait in its queue; the last of them
    // starts one more job on the general pool, already waited for by then.
    pools->tagWriter().start(handover::carry([&] {
        gate.acquire();
        ++ended;
    }));
    constexpr int queued = 5;
    for (int i = 0; i < queued; ++i)
        pools->tagWriter().start(handover::carry([&, i] {
            if (i == queued - 1)
                general.start(handover::carry([&] {
                    QThread::yieldCurrentThread();
                    chainedEnded = true;
                }));
            ++ended;
        }));
    for (QThreadPool *pool : {&pools->lowPriority(), &pools->reelFrames(), &pools->fileOperations()})
        pool->start(handover::carry([&] { ++ended; }));
    std::thread opener([&] { gate.release(); });
    pools.reset();
    opener.join();
    EXPECT_EQ(ended.load(), 1 + queued + 3);
    EXPECT_TRUE(chainedEnded.load());
}

TEST(AppPools, EveryThreadOfTheGeneralPoolRunsBelowTheThreadThatUsesIt)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "threads have a niceness of their own on Linux only";
#else
    AppPools pools;
    QThreadPool &pool = pools.general();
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
        EXPECT_EQ(n, std::min(19, mine + AppPools::kNiceness));
#endif
}

TEST(AppPools, TheFileWriterRunsBelowTheThreadThatStartedIt)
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
    EXPECT_EQ(seen.load(), std::min(19, mine + AppPools::kNiceness));
#endif
}

} // namespace

} // namespace app_pools_test
