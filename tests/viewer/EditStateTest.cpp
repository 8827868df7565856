#include "EditFixtures.h"

#include "viewer/EditState.h"

#include <gtest/gtest.h>

namespace edit_state_test
{

using namespace fx;

TEST(EditStateMapping, SourceAndTimelineAfterSplits)
{
    // 0-10 at 1x, 10-20 at 2x, 20-end at 0.5x over a 30 s source: lengths 10, 5, 20.
    const EditState s =
        state(30, {seg(0, 10), seg(10, 20, "Rear", 2.0f), seg(20, std::nullopt, "Front", 0.5f)});
    EXPECT_DOUBLE_EQ(s.durationSeconds(), 35.0);
    struct Case {
        double timeline;
        double source;
    } cases[] = {{0, 0}, {9.5, 9.5}, {10, 10}, {12.5, 15}, {15, 20}, {25, 25}, {35, 30}, {40, 30}};
    for (const Case &c : cases) {
        EXPECT_NEAR(s.sourceSeconds(c.timeline), c.source, 1e-9) << c.timeline;
        if (c.timeline < 35) {
            EXPECT_NEAR(s.timelineSeconds(c.source), c.timeline, 1e-9) << c.source;
        }
    }
}

TEST(EditStateMapping, GapsAndReplays)
{
    // A ripple delete left a gap 10-20; a replay of 2-4 sits between the two parts.
    const EditState s = state(30, {seg(0, 10), replaySeg(2, 4), seg(20, std::nullopt)});
    // Inside the replay the source follows on from the end of the normal segment before it.
    EXPECT_NEAR(s.sourceSeconds(11), 11, 1e-9);
    // A time in the gap shows where the edit resumes; the replay's length counts.
    EXPECT_NEAR(s.timelineSeconds(15), 12, 1e-9);
    EXPECT_NEAR(s.timelineSeconds(25), 17, 1e-9);
    // Before the first normal segment: zero.
    const EditState late = state(30, {seg(5, std::nullopt)});
    EXPECT_EQ(late.timelineSeconds(1), 0);
}

TEST(EditStateMapping, CutTimesAndSegmentIndex)
{
    const EditState s = state(30, {seg(0, 10), seg(10, 10), seg(10, 15)});
    const std::vector<MediaTime> cuts = s.cutTimes();
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[0], t(10));
    EXPECT_EQ(cuts[1], t(10));
    const EditState two = state(30, {seg(0, 10), seg(10, 15)});
    EXPECT_EQ(two.segmentIndex(t(9.99)), 0);
    EXPECT_EQ(two.segmentIndex(t(10)), 1);
    EXPECT_EQ(two.segmentIndex(t(20)), 1);
    EXPECT_EQ(EditState{}.segmentIndex(t(3)), 0);
}

TEST(EditStateMapping, DamagedTimesNeverPoisonTheMapping)
{
    EditState s = state(30, {seg(0, 10), seg(10, std::nullopt, "Rear", 0.0f)});
    s.segments[0].endTime = MediaTime::fromStored(5, 0); // invalid on disk
    EXPECT_NEAR(s.durationSeconds(), 20 / 0.01, 0.01);   // speed 0 counts as 0.01
    EXPECT_TRUE(std::isfinite(s.sourceSeconds(100)));
}

} // namespace edit_state_test
