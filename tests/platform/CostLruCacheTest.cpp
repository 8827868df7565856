// The cost-bounded cache: least recently used out first, looks that do not count as a use,
// and the newest entry kept even when it alone is over the bound.

#include "platform/CostLruCache.h"

#include <gtest/gtest.h>

namespace cost_lru_cache_test
{

TEST(CostLruCache, EvictsTheLeastRecentlyUsedUntilTheTotalFits)
{
    CostLruCache<int> cache(10);
    EXPECT_TRUE(cache.insert("a", 1, 4).isEmpty());
    EXPECT_TRUE(cache.insert("b", 2, 4).isEmpty());
    ASSERT_TRUE(cache.find("a"));   // a use: b is now the oldest
    EXPECT_EQ(cache.value("b"), 2); // a look, not a use
    EXPECT_EQ(cache.insert("c", 3, 4), QStringList{"b"});
    EXPECT_EQ(cache.keys(), (QStringList{"a", "c"}));
    EXPECT_EQ(cache.totalCost(), 8);
    EXPECT_EQ(cache.insert("d", 4, 9), (QStringList{"a", "c"}));
    EXPECT_EQ(cache.keys(), QStringList{"d"});
    EXPECT_EQ(cache.totalCost(), 9);
}

TEST(CostLruCache, ReplacingRemovingAndAnOversizedNewestEntry)
{
    CostLruCache<int> cache(10);
    cache.insert("a", 1, 3);
    cache.insert("b", 2, 3);
    EXPECT_TRUE(cache.insert("a", 5, 6).isEmpty()) << "the old cost of a no longer counts";
    EXPECT_EQ(cache.totalCost(), 9);
    EXPECT_EQ(*cache.find("a"), 5);
    EXPECT_EQ(cache.keys(), (QStringList{"b", "a"}));
    EXPECT_TRUE(cache.remove("b"));
    EXPECT_FALSE(cache.remove("b"));
    EXPECT_EQ(cache.totalCost(), 6);
    EXPECT_EQ(cache.find("b"), nullptr);

    // Alone over the bound: kept until something newer comes.
    EXPECT_EQ(cache.insert("big", 7, 50), QStringList{"a"});
    EXPECT_EQ(cache.keys(), QStringList{"big"});
    EXPECT_EQ(cache.insert("small", 8, 1), QStringList{"big"});
    EXPECT_EQ(cache.totalCost(), 1);
    cache.clear();
    EXPECT_TRUE(cache.isEmpty());
    EXPECT_EQ(cache.totalCost(), 0);
}

} // namespace cost_lru_cache_test
