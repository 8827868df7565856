#include "platform/InOrderPrefetch.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace in_order_prefetch_test
{

namespace
{
// What the maker saw as it began each item: how many items the taker had asked for by then.
struct Record {
    std::mutex mutex;
    std::vector<int> askedAtStart;
    std::atomic<int> asked{0};
    std::atomic<int> producedAfterEnd{0};
    std::atomic<bool> ended{false};

    int produce(int k)
    {
        if (ended)
            ++producedAfterEnd;
        std::lock_guard lock(mutex);
        if (askedAtStart.size() <= size_t(k))
            askedAtStart.resize(size_t(k) + 1, -1);
        askedAtStart[size_t(k)] = asked.load();
        return k;
    }
};

void waitUntilMade(const InOrderPrefetch<int> &ahead, int count)
{
    while (ahead.made() < count)
        std::this_thread::yield();
}
} // namespace

// Every item comes out once, in order, however far ahead the maker runs; the maker starts an
// item only while those waiting weigh less than the limit (items of weight 2 — a dissolve's two
// pictures — wait one at a time).
TEST(InOrderPrefetch, HandsOverEveryItemInOrderWithinTheWeightLimit)
{
    struct Case {
        int weight;
        int limit;
        int lag; // the taker has asked for at least k − lag items when item k is begun
    };
    for (const Case c : {Case{1, 2, 1}, Case{2, 2, 0}, Case{1, 1, 0}, Case{1, 4, 3}}) {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << " limit " << c.limit);
        QThreadPool pool;
        Record record;
        constexpr int kItems = 60;
        std::vector<int> taken;
        {
            InOrderPrefetch<int> ahead(
                pool, 0, kItems, c.limit, [&record](int k) { return record.produce(k); },
                [w = c.weight](const int &) { return w; });
            // The maker fills what the limit allows before anything is taken.
            waitUntilMade(ahead, std::min(kItems, (c.limit + c.weight - 1) / c.weight));
            for (;;) {
                ++record.asked; // counted before asking, so an item begun for this ask sees it
                const std::optional<int> item = ahead.take();
                if (!item)
                    break;
                taken.push_back(*item);
            }
        }
        ASSERT_EQ(taken.size(), size_t(kItems));
        for (int k = 0; k < kItems; ++k) {
            EXPECT_EQ(taken[size_t(k)], k);
            EXPECT_GE(record.askedAtStart[size_t(k)], k - c.lag) << k;
        }
    }
}

// A stop ends the making: what was made is still handed over, then nothing; the maker is never
// called once the prefetch is gone.
TEST(InOrderPrefetch, StopEndsTheMakingAndTheEndWaitsForTheMaker)
{
    QThreadPool pool;
    Record record;
    std::vector<int> taken;
    {
        InOrderPrefetch<int> ahead(pool, 10, 1000, 2, [&record](int k) { return record.produce(k); }, {});
        for (int i = 0; i < 5; ++i) {
            ++record.asked;
            taken.push_back(ahead.take().value_or(-1));
        }
        ahead.stop();
        const int made = ahead.made();
        EXPECT_LE(made, 5 + 2 + 1); // what waited, and the one being made
        while (std::optional<int> item = ahead.take())
            taken.push_back(*item);
        EXPECT_FALSE(ahead.take());
        EXPECT_EQ(int(taken.size()), ahead.made());
    }
    record.ended = true;
    for (size_t k = 0; k < taken.size(); ++k)
        EXPECT_EQ(taken[k], 10 + int(k));
    EXPECT_LE(taken.size(), 8u);
    EXPECT_EQ(record.producedAfterEnd.load(), 0);
    // Dropped unstarted and mid-way alike: the end waits for the maker and returns.
    for (const int takeFirst : {0, 1}) {
        InOrderPrefetch<int> ahead(pool, 0, 1'000'000, 1, [](int k) { return k; }, {});
        if (takeFirst) {
            EXPECT_EQ(ahead.take(), 0);
        }
    }
    // An empty range hands over nothing.
    InOrderPrefetch<int> none(pool, 5, 5, 2, [](int k) { return k; }, {});
    EXPECT_FALSE(none.take());
}

} // namespace in_order_prefetch_test
