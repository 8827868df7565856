#include "model/MinutePlacement.h"

#include <gtest/gtest.h>

namespace minute_placement_test
{

namespace
{

MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s, 600);
}

QStringList keys(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("2026-03-02_%1-%2")
                       .arg(i / 60, 2, 10, QLatin1Char('0'))
                       .arg(i % 60, 2, 10, QLatin1Char('0')));
    return out;
}

} // namespace

// Which minutes the first picture waits for: all of a normal event's, the first few of a long
// folder's.
TEST(MinutePlacement, ReadsAllOfAShortEventAndTheFirstMinutesOfALongOne)
{
    struct Case {
        int minutes;
        bool provisional;
        int readFirst;
    } cases[] = {{0, false, 0},
                 {1, false, 1},
                 {MinutePlacement::kMostMinutesReadWhole, false, MinutePlacement::kMostMinutesReadWhole},
                 {MinutePlacement::kMostMinutesReadWhole + 1, true, MinutePlacement::kMinutesReadFirst},
                 {10080, true, MinutePlacement::kMinutesReadFirst}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(MinutePlacement::opensProvisionally(keys(c.minutes)), c.provisional);
        EXPECT_EQ(MinutePlacement::minutesReadFirst(keys(c.minutes)), c.readFirst);
    }
}

TEST(MinutePlacement, LaterMinutesTakeTheTypicalLengthOfTheMinutesRead)
{
    const QStringList all = keys(100);
    // The first minute is cut short (the car began mid-minute), the third has no readable file.
    const MinuteDurations measured = {
        {all[0], sec(12)}, {all[1], sec(60.1)}, {all[3], sec(59.9)}, {all[4], sec(60)}};
    const MinuteDurations placed = MinutePlacement::provisionalDurations(all, measured);
    EXPECT_EQ(placed.size(), 99u);
    for (int i = 0; i < MinutePlacement::kMinutesReadFirst; ++i) {
        const auto it = measured.find(all[i]);
        if (it == measured.end())
            EXPECT_FALSE(placed.count(all[i])) << i;
        else
            EXPECT_EQ(placed.at(all[i]), it->second) << i;
    }
    // The median of 12, 59.9, 60, 60.1 (the shorter of the middle two).
    for (int i = MinutePlacement::kMinutesReadFirst; i < all.size(); ++i)
        EXPECT_EQ(placed.at(all[i]), sec(59.9)) << i;

    // Nothing measured: a minute each.
    const MinuteDurations guessed = MinutePlacement::provisionalDurations(all, {});
    EXPECT_EQ(guessed.size(), size_t(all.size() - MinutePlacement::kMinutesReadFirst));
    EXPECT_EQ(guessed.at(all.last()), sec(60));

    // A short event is placed as measured, nothing guessed.
    const QStringList few = keys(3);
    const MinuteDurations some = {{few[0], sec(4)}, {few[2], sec(5)}};
    EXPECT_EQ(MinutePlacement::provisionalDurations(few, some), some);
}

} // namespace minute_placement_test
