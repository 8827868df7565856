/*
 * Tests SpeedEdits. Speed limits are applied by two clamps: one for a single segment and a wider
 * one for all segments. setSpeed returns an optional result holding the new state and the moved
 * playhead, while setSpeedForAll and resetAllSpeeds always return one. In and out points, the
 * playhead and plate keyframes are remapped so each stays on the same source frame.
 */
#include "EditFixtures.h"

#include "viewer/SpeedEdits.h"

#include <gtest/gtest.h>

namespace speed_edits_test
{

using namespace fx;

TEST(SpeedEdits, Limits)
{
    // A single segment's speed is kept within 0.25-16.
    EXPECT_EQ(SpeedEdits::clampSegmentSpeed(0.1f), 0.25f);
    EXPECT_EQ(SpeedEdits::clampSegmentSpeed(20.0f), 16.0f);
    EXPECT_EQ(SpeedEdits::clampAllSpeed(0.1f), 0.1f);
    // The all-segments clamp goes as low as 0.01 and has the same 16 upper limit.
    EXPECT_EQ(SpeedEdits::clampAllSpeed(0.001f), 0.01f);
    EXPECT_EQ(SpeedEdits::clampAllSpeed(32.0f), 16.0f);
}

TEST(SpeedEdits, InOutAndPlayheadStayOnTheirSourceFrames)
{
    EditState s = state(120, {seg(0, std::nullopt)});
    s.inPoint = t(40);
    s.outPoint = t(80);
    // At speed 2 the 120 s source plays in 60 s. In 40 becomes 20, out 80 becomes 40, and the
    // playhead at 60 becomes 30.
    const auto out = SpeedEdits::setSpeed(s, s.segments[0].id, 2.0f, t(60));
    ASSERT_TRUE(out);
    EXPECT_DOUBLE_EQ(out->state.durationSeconds(), 60);
    EXPECT_EQ(*out->state.inPoint, t(20));
    EXPECT_EQ(*out->state.outPoint, t(40));
    EXPECT_EQ(out->currentTime, t(30));
    const auto all = SpeedEdits::setSpeedForAll(s, 2.0f, t(60));
    EXPECT_DOUBLE_EQ(all.state.durationSeconds(), 60);
    EXPECT_EQ(*all.state.inPoint, t(20));
    EXPECT_EQ(*all.state.outPoint, t(40));
    // An id that matches no segment gives an empty result.
    EXPECT_FALSE(SpeedEdits::setSpeed(s, QUuid::createUuid(), 2.0f, t(0)));
}

TEST(SpeedEdits, KeyframesFollowTheirSpan)
{
    // Segments of 10 s each; the middle one goes from speed 1 to 2.
    EditState s = state(30, {seg(0, 10), seg(10, 20), seg(20, 30)});
    // Keyframes sit at timeline 5, 12 and 25: one before, one inside and one after the middle
    // segment.
    s.plateTracks = {track({5, 12, 25})};
    // The middle segment shrinks from 10 s to 5 s. 12 becomes 10 + 2 / 2 = 11, and 25 moves back 5
    // s to 20.
    const auto out = SpeedEdits::setSpeed(s, s.segments[1].id, 2.0f, t(0));
    ASSERT_TRUE(out);
    // Before: stays; inside: scaled about the segment's start; after: moves by -5 s.
    EXPECT_EQ(keyframeSeconds(out->state.plateTracks[0]), (std::vector<double>{5, 11, 20}));
    // Reset brings them back.
    const auto reset = SpeedEdits::resetAllSpeeds(out->state, t(0));
    // Resetting to speed 1 maps every keyframe back to its original time.
    EXPECT_EQ(keyframeSeconds(reset.state.plateTracks[0]), (std::vector<double>{5, 12, 25}));
}

} // namespace speed_edits_test
