#include "platform/media/FrameRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace frame_rate_test
{

TEST(FrameRate, UnusableRatesCountAs36WhereAFrameDurationIsNeeded)
{
    struct Case {
        double rate;
        MediaTime duration;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case c : {Case{36, MediaTime(1, 36)}, Case{10, MediaTime(1, 10)}, Case{0, MediaTime(1, 36)},
                         Case{-24, MediaTime(1, 36)}, Case{std::nan(""), MediaTime(1, 36)},
                         Case{inf, MediaTime(1, 36)}, Case{-inf, MediaTime(1, 36)},
                         Case{29.97, MediaTime(3003, 90000)}, Case{1e-300, MediaTime(1, 36)}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(FrameRate::frameDuration(c.rate), c.duration);
        EXPECT_GT(FrameRate::usable(c.rate), 0);
        EXPECT_TRUE(std::isfinite(FrameRate::usable(c.rate)));
    }
    EXPECT_EQ(FrameRate::usable(-1), 36.0);
    EXPECT_EQ(FrameRate::usable(29.97), 29.97);
}

} // namespace frame_rate_test
