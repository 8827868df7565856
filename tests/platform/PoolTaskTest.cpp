// A job started on a pool whose result its starter takes later: what the job wrote is seen by
// the taker (ThreadSanitizer sees the hand-over too), a job no pool thread has begun runs on the
// waiting thread, and a task never outlives the frame it was started in.
#include "platform/PoolTask.h"
#include "platform/TsanHandOver.h"
#include "support/BusyPool.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pool_task_test
{

TEST(PoolTask, TheTakerSeesWhatTheJobWroteAndGetsItsResult)
{
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    for (int round = 0; round < 20; ++round) {
        // Plain memory written by the job and read by the taker, as a decoded frame's is.
        std::vector<int> written(64, 0);
        PoolTask<std::unique_ptr<int>> task(pool, [&written, round] {
            for (size_t i = 0; i < written.size(); ++i)
                written[i] = round + int(i);
            return std::make_unique<int>(round);
        });
        ASSERT_TRUE(task.isValid());
        const std::unique_ptr<int> result = task.take();
        EXPECT_FALSE(task.isValid());
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, round);
        for (size_t i = 0; i < written.size(); ++i)
            ASSERT_EQ(written[i], round + int(i)) << i;
    }
}

TEST(PoolTask, AJobNoPoolThreadHasBegunRunsOnceOnTheWaitingThread)
{
    // The pool's only thread is held by other work, as a pool job that waits for a job of its own
    // would hold it: the waiter runs the job itself rather than waiting for a free thread.
    BusyPool busy;
    int runs = 0;
    QThread *ranOn = nullptr;
    PoolTask<int> task(busy.pool(), [&] {
        ++runs;
        ranOn = QThread::currentThread();
        return 7;
    });
    EXPECT_EQ(task.take(), 7);
    EXPECT_EQ(ranOn, QThread::currentThread());
    busy.release(); // the queued copy finds the job begun and leaves it
    EXPECT_EQ(runs, 1);
}

TEST(PoolTask, ATaskLeftOrReplacedWaitsForItsJob)
{
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    QSemaphore started, gate;
    bool finished = false;
    {
        PoolTask<int> task(pool, [&] {
            started.release();
            gate.acquire();
            finished = true;
            return 1;
        });
        started.acquire(); // a pool thread runs it now
        gate.release();
    } // never taken: leaving the frame waits for it
    EXPECT_TRUE(finished);

    bool firstFinished = false;
    PoolTask<int> task(pool, [&] {
        started.release();
        gate.acquire();
        firstFinished = true;
        return 1;
    });
    started.acquire();
    gate.release();
    task = PoolTask<int>(pool, [] { return 2; }); // the first job is waited for before it goes
    EXPECT_TRUE(firstFinished);
    EXPECT_EQ(task.take(), 2);
}

TEST(PoolTask, IsFinishedOnlyOnceTheJobHasRunAndNeverRunsItItself)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore started, gate;
    PoolTask<int> task(pool, [&] {
        started.release();
        gate.acquire();
        return 3;
    });
    started.acquire();
    EXPECT_FALSE(task.isFinished()); // asking neither waits for the job nor takes it over
    gate.release();
    pool.waitForDone();
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(task.take(), 3);
    EXPECT_TRUE(task.isFinished()); // nothing left to wait for
}

} // namespace pool_task_test
