// How lengths of time read: one rounding rule for every screen, so that a range, its length and
// the total they add to agree.
#include "model/DurationText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace duration_text_test
{

using namespace durationtext;

TEST(DurationText, EveryFormRoundsToTheNearestUnitItShows)
{
    struct Case {
        double seconds;
        const char *minutesSeconds;
        const char *clock;
        const char *paddedClock;
        const char *hundredths;
        const char *frames30;
    };
    // Whole-second forms round to the nearest second, so 59.5 reads 1:00; the fraction forms round
    // at their own unit, so 59.999 reads 1:00.00. Frames count 30 a second: 75.456 s is 2264
    // frames, 75 s and 14. Negative values and NaN read as zero. clock adds an hour field once the
    // rounded value reaches an hour, while minutesSeconds keeps counting minutes (60:00).
    const Case cases[] = {
        {0, "0:00", "0:00", "00:00:00", "0:00.00", "0:00.00"},
        {0.5, "0:01", "0:01", "00:00:01", "0:00.50", "0:00.15"},
        {0.49, "0:00", "0:00", "00:00:00", "0:00.49", "0:00.15"},
        {1.9995, "0:02", "0:02", "00:00:02", "0:02.00", "0:02.00"},
        {3.9, "0:04", "0:04", "00:00:04", "0:03.90", "0:03.27"},
        {20.03, "0:20", "0:20", "00:00:20", "0:20.03", "0:20.01"},
        {59.5, "1:00", "1:00", "00:01:00", "0:59.50", "0:59.15"},
        {59.999, "1:00", "1:00", "00:01:00", "1:00.00", "1:00.00"},
        {75.456, "1:15", "1:15", "00:01:15", "1:15.46", "1:15.14"},
        {3599.6, "60:00", "1:00:00", "01:00:00", "59:59.60", "59:59.18"},
        {3725.9, "62:06", "1:02:06", "01:02:06", "62:05.90", "62:05.27"},
        {-4, "0:00", "0:00", "00:00:00", "0:00.00", "0:00.00"},
        {std::nan(""), "0:00", "0:00", "00:00:00", "0:00.00", "0:00.00"},
        {1e300, "16666666666:40", "277777777:46:40", "277777777:46:40", "16666666666:40.00",
         "16666666666:40.00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(minutesSeconds(c.seconds), c.minutesSeconds) << c.seconds;
        EXPECT_EQ(clock(c.seconds), c.clock) << c.seconds;
        EXPECT_EQ(paddedClock(c.seconds), c.paddedClock) << c.seconds;
        EXPECT_EQ(minutesSecondsHundredths(c.seconds), c.hundredths) << c.seconds;
        EXPECT_EQ(minutesSecondsFrames(c.seconds, 30), c.frames30) << c.seconds;
    }
}

TEST(DurationText, ARangeAndItsLengthAgree)
{
    // A clip from 2 s to just under 4 s reads 0:02.00 → 0:04.00 and lasts 0:02, not 0:01; a reel
    // of 3.9 s lasts 0:04.
    EXPECT_EQ(minutesSecondsFrames(2.0, 30), "0:02.00");
    EXPECT_EQ(minutesSecondsFrames(3.9995, 30), "0:04.00");
    EXPECT_EQ(minutesSeconds(3.9995 - 2.0), "0:02");
    EXPECT_EQ(minutesSeconds(3.9), "0:04");
}

TEST(DurationText, SignedFormKeepsTheSignAndRefusesWhatItCannotShow)
{
    EXPECT_EQ(signedMinutesSeconds(-65.4), "-1:05");
    // -0.4 rounds to zero and loses its sign; NaN, infinity and 1e300 give no text, unlike the
    // unsigned forms, which print 1e300.
    EXPECT_EQ(signedMinutesSeconds(-0.4), "0:00");
    EXPECT_EQ(signedMinutesSeconds(59.5), "1:00");
    EXPECT_EQ(signedMinutesSeconds(std::nan("")), std::nullopt);
    EXPECT_EQ(signedMinutesSeconds(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(signedMinutesSeconds(1e300), std::nullopt);
    // rounded(value, n) scales by n before it rounds: 0.125 × 100 = 12.5 gives 13, and -12.5 gives
    // -13.
    EXPECT_EQ(rounded(0.125, 100), 13) << "halves away from zero";
    EXPECT_EQ(rounded(-0.125, 100), -13);
}

} // namespace duration_text_test
