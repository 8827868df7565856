#include "EditFixtures.h"

#include "viewer/SegmentEdits.h"

#include <gtest/gtest.h>

namespace segment_edits_test
{

using namespace fx;

TEST(SegmentEdits, SplitTolerances)
{
    struct Case {
        double playhead;
        bool splits;
    } cases[] = {{0, false}, {0.01, false}, {0.02, true}, {9.995, false}, {5, true}};
    for (const Case &c : cases) {
        EditState s = state(60, {seg(0, 10), seg(10, std::nullopt)});
        EXPECT_EQ(SegmentEdits::split(s, t(c.playhead)), c.splits) << c.playhead;
    }
    // The open-ended last segment splits 0.005 s before the end of the source.
    EditState open = state(60, {seg(0, std::nullopt)});
    EXPECT_TRUE(SegmentEdits::split(open, t(59.995)));
}

TEST(SegmentEdits, SplitKeepsIdentifierOfFirstPart)
{
    EditState s = state(60, {seg(0, std::nullopt, "Rear", 2.0f)});
    const QUuid id = s.segments[0].id;
    ASSERT_TRUE(SegmentEdits::split(s, t(5))); // source 10
    ASSERT_EQ(s.segments.size(), 2u);
    EXPECT_EQ(s.segments[0].id, id);
    EXPECT_EQ(*s.segments[0].endTime, t(10));
    EXPECT_NE(s.segments[1].id, id);
    EXPECT_EQ(s.segments[1].startTime, t(10));
    EXPECT_FALSE(s.segments[1].endTime);
    EXPECT_EQ(s.segments[1].speed, 2.0f);
    EXPECT_EQ(s.segments[1].cameraLabel, "Rear");
}

TEST(SegmentEdits, SwitchCameraNearStartChangesWholeSegment)
{
    EditState s = state(60, {seg(0, 10), seg(10, std::nullopt)});
    ASSERT_TRUE(SegmentEdits::switchCamera(s, t(10.005), "Rear"));
    EXPECT_EQ(s.segments.size(), 2u);
    EXPECT_EQ(s.segments[1].cameraLabel, "Rear");
    ASSERT_TRUE(SegmentEdits::switchCamera(s, t(10.02), "Left Pillar"));
    ASSERT_EQ(s.segments.size(), 3u);
    EXPECT_EQ(s.segments[2].cameraLabel, "Left Pillar");
    EXPECT_EQ(s.segments[2].startTime, t(10.02));
    // At the very end of the timeline no segment holds the playhead.
    EXPECT_FALSE(SegmentEdits::switchCamera(s, t(60), "Rear"));
}

TEST(SegmentEdits, InsertReplayPlacement)
{
    EditState before = state(60, {seg(0, 10), seg(10, std::nullopt)});
    SegmentEdits::insertReplay(before, t(10), "Rear", t(2), t(4), 1.0f);
    EXPECT_TRUE(before.segments[1].replaySourceStart);

    EditState middle = state(60, {seg(0, std::nullopt)});
    SegmentEdits::insertReplay(middle, t(5), "Rear", t(2), t(4), 0.5f);
    ASSERT_EQ(middle.segments.size(), 3u);
    EXPECT_EQ(*middle.segments[0].endTime, t(5));
    EXPECT_EQ(*middle.segments[1].replaySourceStart, t(2));
    EXPECT_EQ(middle.segments[2].startTime, t(5));

    EditState end = state(60, {seg(0, std::nullopt)});
    SegmentEdits::insertReplay(end, t(60), "Rear", t(2), t(4), 1.0f);
    EXPECT_TRUE(end.segments.back().replaySourceStart);
}

TEST(SegmentEdits, DeleteGivesRangeOnlyToAJoiningNeighbour)
{
    // Contiguous: the previous normal segment takes the removed range.
    EditState s = state(60, {seg(0, 10), seg(10, 20), seg(20, std::nullopt)});
    ASSERT_TRUE(SegmentEdits::deleteSegment(s, s.segments[1].id));
    EXPECT_EQ(*s.segments[0].endTime, t(20));

    // First segment removed: the next one starts where it started.
    EditState first = state(60, {seg(0, 10), seg(10, std::nullopt)});
    ASSERT_TRUE(SegmentEdits::deleteSegment(first, first.segments[0].id));
    EXPECT_EQ(first.segments[0].startTime, t(0));

    // After a ripple delete removed 10-20, deleting the part after the gap must not give the
    // removed footage back to the part before it.
    EditState gap = state(60, {seg(0, 10), seg(20, 30), seg(30, std::nullopt)});
    ASSERT_TRUE(SegmentEdits::deleteSegment(gap, gap.segments[1].id));
    EXPECT_EQ(*gap.segments[0].endTime, t(10));
    EXPECT_EQ(gap.segments[1].startTime, t(20)); // the next part joins and takes the range
    EditState gapLast = state(60, {seg(0, 10), seg(20, std::nullopt)});
    ASSERT_TRUE(SegmentEdits::deleteSegment(gapLast, gapLast.segments[1].id));
    ASSERT_EQ(gapLast.segments.size(), 1u);
    EXPECT_EQ(*gapLast.segments[0].endTime, t(10));

    // A replay goes alone; one segment or an unknown id: nothing.
    EditState replay = state(60, {seg(0, 10), replaySeg(2, 4), seg(10, std::nullopt)});
    ASSERT_TRUE(SegmentEdits::deleteSegment(replay, replay.segments[1].id));
    EXPECT_EQ(*replay.segments[0].endTime, t(10));
    EditState single = state(60, {seg(0, std::nullopt)});
    EXPECT_FALSE(SegmentEdits::deleteSegment(single, single.segments[0].id));
    EXPECT_FALSE(SegmentEdits::deleteSegment(s, QUuid::createUuid()));
}

} // namespace segment_edits_test
