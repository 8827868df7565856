// The parallel stage of the export pipeline: order, bound, and abandoning it from either side.

#include "viewer/export/OrderedWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ordered_workers_test
{

namespace
{
// A gate the test opens: work blocked on it finishes only when told.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    int opened = -1; // items up to this one may finish
    void open(int upTo)
    {
        std::lock_guard lock(mutex);
        opened = upTo;
        cv.notify_all();
    }
    void wait(int item)
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return opened >= item; });
    }
};
} // namespace

TEST(OrderedWorkers, ResultsComeOutInPushOrderWhateverOrderTheyFinishIn)
{
    // Item 0 is held back until items 1-5 are done: it finishes last and still comes out first.
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable cv;
    OrderedWorkers<int, int> workers(4, 8, [&](int &item, int) {
        if (item == 0) {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return done.load() >= 5; });
        }
        {
            std::lock_guard lock(mutex);
            ++done;
        }
        cv.notify_all();
        return item * 10;
    });
    std::thread producer([&] {
        for (int i = 0; i < 20; ++i)
            workers.push(i);
        workers.close();
    });
    std::vector<int> out;
    while (auto r = workers.pop())
        out.push_back(*r);
    producer.join();
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i * 10);
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(workers.pop()); // closed and drained stays so
}

TEST(OrderedWorkers, NeverMoreThanCapacityInFlight)
{
    // A consumer slower than the workers: the producer is held back, so no more than the
    // capacity of items have ever been pushed but not yet taken out.
    constexpr int capacity = 3;
    std::atomic<int> popped{0};
    std::atomic<int> worst{0};
    OrderedWorkers<int, int> workers(4, capacity, [&](int &item, int) {
        // Item i can only have gone in once items up to i - capacity came out; the count below
        // lags the stage by at most the one item being taken.
        worst = std::max(worst.load(), item - popped.load());
        return item;
    });
    std::thread producer([&] {
        for (int i = 0; i < 200; ++i)
            if (!workers.push(i))
                return;
        workers.close();
    });
    int expected = 0;
    while (auto r = workers.pop()) {
        EXPECT_EQ(*r, expected++);
        ++popped;
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(expected, 200);
    EXPECT_LE(worst.load(), capacity);
}

TEST(OrderedWorkers, StopReleasesABlockedProducerAndABlockedConsumer)
{
    struct Case {
        const char *name;
        bool blockProducer; // else the consumer waits on unfinished work
    };
    for (const Case c : {Case{"producer waits for room", true}, Case{"consumer waits for work", false}}) {
        SCOPED_TRACE(c.name);
        Gate gate;
        std::atomic<bool> pushRefused{false};
        std::atomic<bool> popEmpty{false};
        {
            OrderedWorkers<int, int> workers(2, 2, [&](int &item, int) {
                gate.wait(item); // nothing finishes until the gate opens
                return item;
            });
            std::thread side;
            if (c.blockProducer) {
                ASSERT_TRUE(workers.push(0));
                ASSERT_TRUE(workers.push(1));
                side = std::thread([&] { pushRefused = !workers.push(2); }); // full: blocks
            } else {
                ASSERT_TRUE(workers.push(0));
                side = std::thread([&] { popEmpty = !workers.pop(); }); // item 0 never done: blocks
            }
            workers.stop();
            side.join();
            EXPECT_TRUE(workers.stopped());
            EXPECT_FALSE(workers.push(7)); // nothing goes in after a stop
            EXPECT_FALSE(workers.pop());
            gate.open(100); // let the held workers end; the destructor joins them
        }
        EXPECT_EQ(pushRefused.load(), c.blockProducer);
        EXPECT_EQ(popEmpty.load(), !c.blockProducer);
    }
}

TEST(OrderedWorkers, DroppedWithWorkInFlightJoinsWithoutWaitingForTheRest)
{
    // Items queued behind the busy workers are never worked on once the stage is dropped.
    std::atomic<int> worked{0};
    Gate gate;
    {
        OrderedWorkers<int, int> workers(2, 10, [&](int &item, int) {
            ++worked;
            gate.wait(item);
            return item;
        });
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(workers.push(i));
        std::thread opener([&] {
            while (worked.load() < 2)
                std::this_thread::yield();
            workers.stop();
            gate.open(100);
        });
        opener.join();
    }
    EXPECT_EQ(worked.load(), 2); // only the two that were busy when it stopped
}

TEST(OrderedWorkers, EachWorkerKeepsItsOwnIndex)
{
    constexpr int n = 3;
    std::vector<std::thread::id> owner(n);
    std::mutex mutex;
    bool shared = false;
    OrderedWorkers<int, int> workers(n, 16, [&](int &item, int worker) {
        std::lock_guard lock(mutex);
        if (owner[size_t(worker)] == std::thread::id())
            owner[size_t(worker)] = std::this_thread::get_id();
        shared |= owner[size_t(worker)] != std::this_thread::get_id();
        return item;
    });
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i)
            workers.push(i);
        workers.close();
    });
    int count = 0;
    while (workers.pop())
        ++count;
    producer.join();
    EXPECT_EQ(count, 100);
    EXPECT_FALSE(shared); // a worker index always runs on the same thread
}

} // namespace ordered_workers_test
