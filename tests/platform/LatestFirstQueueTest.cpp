/*
 * Drives LatestFirstQueue through a launcher that only holds the jobs it is given, so each test
 * decides when they run and can check the order. Up to the in-flight limit start at once, and
 * waiting jobs start newest first. A promoted job goes ahead of the rest, and past the waiting cap
 * the oldest waiting job is dropped with its drop callback called. Nothing new starts once the
 * queue is destroyed. One test instead runs on the app's low-priority pool and reads the running
 * thread's nice value.
 */
#include "platform/LatestFirstQueue.h"
#include "platform/AppPools.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace latest_first_queue_test
{

namespace
{

// Keeps launched jobs until the test runs them.
struct HeldJobs {
    std::vector<std::function<void()>> jobs;
    LatestFirstQueue::Launcher launcher()
    {
        // Launching only records the job; nothing runs until runFirst.
        return [this](std::function<void()> run) { jobs.push_back(std::move(run)); };
    }
    void runFirst()
    {
        // The job is moved out and erased before it runs, because finishing it can launch the next
        // waiting job, which is appended to jobs.
        auto job = std::move(jobs.front());
        jobs.erase(jobs.begin());
        job();
    }
};

} // namespace

TEST(LatestFirstQueue, RunsABoundedNumberAtOnceNewestFirst)
{
    HeldJobs held;
    // Two may run at once, and up to 100 may wait.
    LatestFirstQueue queue(held.launcher(), 2, 100);
    std::vector<QString> ran;
    for (const char *key : {"a", "b", "c", "d", "e"})
        queue.submit(key, [&ran, key] { ran.push_back(key); });
    EXPECT_EQ(queue.inFlightCount(), 2);
    EXPECT_EQ(queue.pendingCount(), 3);
    ASSERT_EQ(held.jobs.size(), 2u);
    while (!held.jobs.empty())
        held.runFirst();
    // a and b started at once; then the newest waiting first.
    EXPECT_EQ(ran, (std::vector<QString>{"a", "b", "e", "d", "c"}));
    EXPECT_EQ(queue.inFlightCount(), 0);
}

TEST(LatestFirstQueue, APromotedJobRunsNext)
{
    HeldJobs held;
    LatestFirstQueue queue(held.launcher(), 1, 100);
    std::vector<QString> ran;
    for (const char *key : {"busy", "x", "y", "z"})
        queue.submit(key, [&ran, key] { ran.push_back(key); });
    EXPECT_TRUE(queue.promote("x"));
    EXPECT_FALSE(queue.promote("busy")) << "already running";
    EXPECT_FALSE(queue.promote("nobody"));
    while (!held.jobs.empty())
        held.runFirst();
    // busy was already running; x was promoted, then z and y follow newest first.
    EXPECT_EQ(ran, (std::vector<QString>{"busy", "x", "z", "y"}));
}

TEST(LatestFirstQueue, OverflowDropsTheOldestWaitingJobAndSaysSo)
{
    HeldJobs held;
    // One may run and two may wait, so the fourth submit overflows and pushes out "old".
    LatestFirstQueue queue(held.launcher(), 1, 2);
    std::vector<QString> ran, dropped;
    for (const char *key : {"run", "old", "mid", "new"})
        queue.submit(
            key, [&ran, key] { ran.push_back(key); }, [&dropped, key] { dropped.push_back(key); });
    EXPECT_EQ(dropped, (std::vector<QString>{"old"}));
    EXPECT_EQ(queue.droppedCount(), 1);
    queue.clear();
    // clear drops every waiting job and calls each one's drop callback; the running job is not
    // among them.
    EXPECT_EQ(dropped, (std::vector<QString>{"old", "mid", "new"}));
    while (!held.jobs.empty())
        held.runFirst();
    EXPECT_EQ(ran, (std::vector<QString>{"run"}));
}

TEST(LatestFirstQueue, JobsRunningWhenTheQueueGoesFinishSafely)
{
    HeldJobs held;
    int ran = 0;
    {
        LatestFirstQueue queue(held.launcher(), 1, 10);
        queue.submit("a", [&ran] { ++ran; });
        queue.submit("b", [&ran] { ++ran; });
    }
    ASSERT_EQ(held.jobs.size(), 1u);
    held.runFirst(); // the queue is gone: nothing more starts
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(held.jobs.empty());
}

TEST(LatestFirstQueue, ThePoolsThreadsRunAtALowerPriority)
{
    AppPools pools;
    LatestFirstQueue queue(LatestFirstQueue::onPool(pools.lowPriority()), 1);
    // -100 lies outside the nice range of -20 to 19, so a job that never ran fails the check.
    std::atomic<int> nice{-100};
    queue.submit("x", [&nice] {
        errno = 0;
        // On Linux, getpriority with a thread id reads that thread's nice value. errno is cleared
        // first because -1 is also a valid result.
        nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    });
    pools.lowPriority().waitForDone(10000);
    // A nice value of 10 or more ranks below the default of 0.
    EXPECT_GE(nice.load(), 10);
}

} // namespace latest_first_queue_test
