/*
 * Checks MediaTime, a time stored as a value over a timescale. The tests cover the total order
 * that places special values at fixed ends, and exact comparison across timescales even near the
 * 64-bit limit. They also cover rounding from seconds half away from zero, and arithmetic, scale
 * conversion, minimum and maximum with invalid, indefinite and infinite operands.
 */
#include "platform/MediaTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace media_time_test
{

TEST(MediaTime, OrderIsTotalWithSpecialValues)
{
    std::vector<MediaTime> times = {
        MediaTime::invalid(),        MediaTime::positiveInfinity(), MediaTime(5, 600),
        MediaTime::indefinite(),     MediaTime::negativeInfinity(), MediaTime(-1, 1),
        MediaTime::fromStored(10, 0)};
    // The expected order is negative infinity, finite values by exact value, indefinite, positive
    // infinity, and invalid values last. A stored timescale of 0 counts as invalid.
    std::sort(times.begin(), times.end());
    EXPECT_TRUE(times[0].isNegativeInfinity());
    EXPECT_EQ(times[1], MediaTime(-1, 1));
    EXPECT_EQ(times[2], MediaTime(5, 600));
    EXPECT_TRUE(times[3].isIndefinite());
    EXPECT_TRUE(times[4].isPositiveInfinity());
    EXPECT_FALSE(times[5].isValid());
    EXPECT_FALSE(times[6].isValid());
    // A negative stored timescale is also invalid, and invalid values compare equal to each other.
    EXPECT_EQ(MediaTime::invalid(), MediaTime::fromStored(3, -600));
}

TEST(MediaTime, ExactComparisonAcrossTimescales)
{
    EXPECT_EQ(MediaTime(1, 2), MediaTime(300, 600));
    // 1/3 is 0.3333..., just under 334/1000.
    EXPECT_LT(MediaTime(1, 3), MediaTime(334, 1000));
    // Values that would overflow a 64-bit cross product still compare exactly.
    EXPECT_LT(MediaTime(INT64_MAX - 1, 1000000007), MediaTime(INT64_MAX, 1000000007));
    // With equal values, the larger timescale gives the smaller time.
    EXPECT_GT(MediaTime(INT64_MAX / 2, 3), MediaTime(INT64_MAX / 2, 5));
}

TEST(MediaTime, FromSecondsRoundsHalfAwayFromZero)
{
    // Worked cases: 61.4 × 600 = 36840, 1.4/600 rounds down to 1, and exact halves such as 0.5/600
    // or 2.5 round away from zero.
    struct Case {
        double seconds;
        int32_t timescale;
        int64_t value;
    } cases[] = {
        {1.0, 600, 600},    {0.5 / 600, 600, 1}, {-0.5 / 600, 600, -1}, {1.4 / 600, 600, 1},
        {61.4, 600, 36840}, {2.5, 1, 3},         {-2.5, 1, -3},
    };
    for (const auto &c : cases) {
        const MediaTime t = MediaTime::fromSeconds(c.seconds, c.timescale);
        EXPECT_EQ(t.value(), c.value) << c.seconds;
        EXPECT_EQ(t.timescale(), c.timescale);
    }
    EXPECT_FALSE(MediaTime::fromSeconds(NAN).isValid());
    EXPECT_TRUE(MediaTime::fromSeconds(INFINITY).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-INFINITY).isNegativeInfinity());
    // A timescale of 0 gives an invalid time rather than a division.
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0).isValid());
}

TEST(MediaTime, ArithmeticAndSeconds)
{
    EXPECT_EQ(MediaTime(1, 2) + MediaTime(1, 3), MediaTime(5, 6));
    EXPECT_EQ(MediaTime(600, 600) - MediaTime(1, 1), MediaTime::zero());
    EXPECT_FALSE((MediaTime(1, 1) + MediaTime()).isValid());
    EXPECT_TRUE((MediaTime(1, 1) + MediaTime::indefinite()).isIndefinite());
    EXPECT_FALSE((MediaTime::positiveInfinity() + MediaTime::negativeInfinity()).isValid());
    EXPECT_TRUE(std::isnan(MediaTime().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_DOUBLE_EQ(MediaTime(900, 600).seconds(), 1.5);
    EXPECT_EQ(MediaTime(1, 3).convertScale(600).value(), 200);
    // -1/1200 is exactly -0.5/600, which rounds away from zero to -1.
    EXPECT_EQ(MediaTime(-1, 1200).convertScale(600).value(), -1);
    // Because invalid sorts last, minimum picks the valid operand.
    EXPECT_EQ(MediaTime::minimum(MediaTime(), MediaTime(3, 1)), MediaTime(3, 1));
    EXPECT_EQ(MediaTime::maximum(MediaTime::zero(), MediaTime(-3, 1)), MediaTime::zero());
}

} // namespace media_time_test
