/*
 * Tests RippleDelete::compute, which takes an EditState with in and out points and returns an
 * Outcome. The Outcome's kind is nothing, refused with a user-facing message, or done with the new
 * segments and plate tracks. Each case builds a state from the fx fixtures and sets the range with
 * withRange before computing.
 */
#include "EditFixtures.h"

#include "viewer/RippleDelete.h"

#include <gtest/gtest.h>

namespace ripple_delete_test
{

using namespace fx;
using Kind = RippleDelete::Outcome::Kind;

namespace
{
// Takes the state by value, so a shared base stays untouched between calls. A nullopt bound leaves
// that point as the fixture built it.
EditState withRange(EditState s, std::optional<double> in, std::optional<double> out)
{
    if (in)
        s.inPoint = t(*in);
    if (out)
        s.outPoint = t(*out);
    return s;
}
} // namespace

TEST(RippleDelete, NothingWithoutAnOrderedRange)
{
    const EditState base = state(60, {seg(0, std::nullopt)});
    // Only an in point is set, so there is no range to delete.
    EXPECT_EQ(RippleDelete::compute(withRange(base, 10, std::nullopt)).kind, Kind::nothing);
    // An empty range (in equals out) and a reversed one (in after out) are treated like a missing
    // range.
    EXPECT_EQ(RippleDelete::compute(withRange(base, 10, 10)).kind, Kind::nothing);
    EXPECT_EQ(RippleDelete::compute(withRange(base, 12, 10)).kind, Kind::nothing);
}

TEST(RippleDelete, RefusalTexts)
{
    // The replay replays source 2-4 and sits between the two normal segments, so the range 11-20
    // overlaps it on the timeline.
    const EditState replay = state(60, {seg(0, 10), replaySeg(2, 4), seg(10, std::nullopt)});
    const auto blocked = RippleDelete::compute(withRange(replay, 11, 20));
    EXPECT_EQ(blocked.kind, Kind::refused);
    EXPECT_EQ(blocked.message,
              "The selected range overlaps a replay segment. Remove the replay first, then try again.");
    // Touching the replay at an edge does not block: it spans 10-12 on the timeline.
    EXPECT_EQ(RippleDelete::compute(withRange(replay, 12, 20)).kind, Kind::done);
    // This range ends exactly where the replay begins, so it touches without overlapping.
    EXPECT_EQ(RippleDelete::compute(withRange(replay, 5, 10)).kind, Kind::done);

    // In 0 and out 60 cover the whole 60 s timeline of a single open-ended segment.
    const auto all = RippleDelete::compute(withRange(state(60, {seg(0, std::nullopt)}), 0, 60));
    EXPECT_EQ(all.kind, Kind::refused);
    EXPECT_EQ(all.message, "Cannot delete the entire timeline.");
}

TEST(RippleDelete, SplitsAndShiftsKeyframes)
{
    // Cuts 10-15 out of one open-ended Rear segment. Segment times below are source times, so the
    // second part resumes at source 15.
    EditState s = withRange(state(60, {seg(0, std::nullopt, "Rear")}), 10, 15);
    // Keyframes at 10, 12 and 15 fall in the cut and are dropped, 17 moves back 5 s to 12, and 5
    // stays.
    s.plateTracks = {track({5, 10, 12, 15, 17}), track({11, 14})};
    const QUuid id = s.segments[0].id;
    const auto out = RippleDelete::compute(s);
    ASSERT_EQ(out.kind, Kind::done);
    ASSERT_EQ(out.segments.size(), 2u);
    // The part before the cut keeps the original id; the part after gets a new id but keeps the
    // camera label.
    EXPECT_EQ(out.segments[0].id, id);
    EXPECT_EQ(*out.segments[0].endTime, t(10));
    EXPECT_NE(out.segments[1].id, id);
    EXPECT_EQ(out.segments[1].startTime, t(15));
    EXPECT_FALSE(out.segments[1].endTime);
    EXPECT_EQ(out.segments[1].cameraLabel, "Rear");
    ASSERT_EQ(out.plateTracks.size(), 1u); // the second track lost every keyframe
    EXPECT_EQ(keyframeSeconds(out.plateTracks[0]), (std::vector<double>{5, 12}));
}

TEST(RippleDelete, OutPastTheEndCutsEverythingAfterIn)
{
    // The out point at 80 lies past the 60 s end. The second segment goes entirely, and the first
    // is trimmed to end at 20.
    const auto out = RippleDelete::compute(withRange(state(60, {seg(0, 30), seg(30, std::nullopt)}), 20, 80));
    ASSERT_EQ(out.kind, Kind::done);
    ASSERT_EQ(out.segments.size(), 1u);
    EXPECT_EQ(*out.segments[0].endTime, t(20));
}

} // namespace ripple_delete_test
