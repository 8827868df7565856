#include "EditFixtures.h"

#include "viewer/CutEdits.h"

#include <gtest/gtest.h>

namespace cut_edits_test
{

using namespace fx;

namespace
{
CutEdits::NudgeContext context(float fps = 29.97f, std::optional<double> material = std::nullopt)
{
    CutEdits::NudgeContext c;
    c.timelineFrameRate = fps;
    c.cameraFrameRate = [fps](const QString &) { return fps; };
    c.materialLength = [material](const QString &) { return material; };
    return c;
}
} // namespace

TEST(CutEdits, MoveCutIndexBoundsAndOpenEnd)
{
    EditState s = state(60, {seg(0, std::nullopt), seg(20, std::nullopt)});
    EXPECT_FALSE(CutEdits::moveCut(s, 0, t(5)));
    EXPECT_FALSE(CutEdits::moveCut(s, 2, t(5)));
    ASSERT_TRUE(CutEdits::moveCut(s, 1, t(25)));
    EXPECT_EQ(*s.segments[0].endTime, t(25));
    EXPECT_EQ(s.segments[1].startTime, t(25));
}

TEST(CutEdits, MoveLaterShiftsAndDropsKeyframesBySpeed)
{
    // Speeds 1 and 2: cut at timeline 10 (source 10). Moving it 1 s later shifts what stays
    // behind by 1 - 0.5 s and drops keyframes on the second that changed sides.
    EditState s = state(30, {seg(0, 10), seg(10, 30, "Rear", 2.0f)});
    s.plateTracks = {track({5, 9.9996, 10.2, 11})};
    ASSERT_TRUE(CutEdits::moveCut(s, 1, t(11)));
    // 9.9996 lies within 0.5 ms before the cut: behind it, source 9.9996 < 11, removed.
    // 10.2 -> source 10.4, removed; 11 -> source 12, moved to 11.5.
    ASSERT_EQ(s.plateTracks.size(), 1u);
    EXPECT_EQ(keyframeSeconds(s.plateTracks[0]), (std::vector<double>{5, 11.5}));
}

TEST(CutEdits, MoveBesideReplayLeavesKeyframes)
{
    EditState s = state(30, {seg(0, 10), replaySeg(2, 4), seg(10, 30)});
    s.plateTracks = {track({15})};
    ASSERT_TRUE(CutEdits::moveCut(s, 2, t(12)));
    EXPECT_EQ(keyframeSeconds(s.plateTracks[0]), (std::vector<double>{15}));
}

TEST(CutEdits, MoveAcrossAGapRollsBothSides)
{
    // A ripple delete took 10-20 out; moving the cut 1 s later must not bring 10-20 back.
    EditState s = state(60, {seg(0, 10), seg(20, std::nullopt)});
    ASSERT_TRUE(CutEdits::moveCut(s, 1, t(11)));
    EXPECT_EQ(*s.segments[0].endTime, t(11));
    EXPECT_EQ(s.segments[1].startTime, t(21));
    EXPECT_DOUBLE_EQ(s.durationSeconds(), 50.0);
}

TEST(CutEdits, TrimHeadShiftsKeyframesByLengthChange)
{
    EditState s = state(30, {seg(0, 30, "Front", 2.0f)});
    s.plateTracks = {track({0.5, 4})};
    ASSERT_TRUE(CutEdits::trimTimelineHead(s, t(2)));
    EXPECT_EQ(keyframeSeconds(s.plateTracks[0]), (std::vector<double>{0, 3}));
    const EditState before = s;
    EXPECT_FALSE(CutEdits::trimTimelineHead(s, t(2)));
    EXPECT_EQ(s, before);
}

TEST(CutNudges, AtNtscRateOneFrameIsAThirtieth)
{
    struct Case {
        double playhead;
        int frames;
        std::optional<double> newCut;
    } cases[] = {
        {10, 1, 10 + 1.0 / 30},
        {10, -1, 10 - 1.0 / 30},
        {10 + 1.0 / 30 + 0.0009, 1, 10 + 1.0 / 30}, // within a frame + 1 ms
        {10 + 1.0 / 30 + 0.0011, 1, std::nullopt},  // too far from the cut
    };
    for (const Case &c : cases) {
        const EditState s = state(60, {seg(0, 10), seg(10, std::nullopt)});
        const auto out =
            CutEdits::nudgeCut(s, MediaTime::fromSeconds(c.playhead, 30000), c.frames, context());
        ASSERT_EQ(out.has_value(), c.newCut.has_value()) << c.playhead;
        if (!out)
            continue;
        EXPECT_NEAR(out->state.segments[0].endTime->seconds(), *c.newCut, 1e-9);
        EXPECT_NEAR(out->state.segments[1].startTime.seconds(), *c.newCut, 1e-9);
        EXPECT_NEAR(out->seekTo.seconds(), *c.newCut, 1.0 / 600); // the playhead follows
    }
}

TEST(CutNudges, LimitsAndRolls)
{
    // A nudge that the limits keep in place still happens (undo + seek).
    const EditState tiny = state(60, {seg(0, 10), seg(10, 10), seg(10, std::nullopt)});
    EXPECT_TRUE(CutEdits::nudgeCut(tiny, t(10), 1, context(30)).has_value());

    // Across a gap both sides move by the frame.
    const EditState gap = state(60, {seg(0, 10), seg(20, std::nullopt)});
    const auto rolled = CutEdits::nudgeCut(gap, t(10), 3, context(30));
    ASSERT_TRUE(rolled);
    EXPECT_NEAR(rolled->state.segments[0].endTime->seconds(), 10.1, 1e-9);
    EXPECT_NEAR(rolled->state.segments[1].startTime.seconds(), 20.1, 1e-9);
}

TEST(CutNudges, ReplayStartAndEnd)
{
    const EditState s = state(60, {seg(0, 10), replaySeg(2, 4, "Rear", 1.0f), seg(10, std::nullopt)});
    // The cut before the replay (timeline 10): A longer, B shorter at its head, replay later.
    const auto start = CutEdits::nudgeCut(s, t(10), 1, context(30));
    ASSERT_TRUE(start);
    EXPECT_NEAR(start->state.segments[0].endTime->seconds(), 10 + 1.0 / 30, 1e-9);
    EXPECT_NEAR(start->state.segments[1].replaySourceStart->seconds(), 2 + 1.0 / 30, 1e-9);
    EXPECT_NEAR(start->state.segments[1].endTime->seconds(), 4, 1e-9);
    EXPECT_NEAR(start->state.segments[2].startTime.seconds(), 10 + 1.0 / 30, 1e-9);
    // The cut after the replay (timeline 12): the replay's end moves, up to its material.
    const auto end = CutEdits::nudgeCut(s, t(12), 1, context(30, 4.0));
    EXPECT_FALSE(end); // already at the end of a 4 s material
    const auto longer = CutEdits::nudgeCut(s, t(12), 1, context(30, 60.0));
    ASSERT_TRUE(longer);
    EXPECT_NEAR(longer->state.segments[1].endTime->seconds(), 4 + 1.0 / 30, 1e-9);
    // A replay as last segment: nothing.
    const EditState last = state(60, {seg(0, 10), replaySeg(2, 4)});
    EXPECT_FALSE(CutEdits::nudgeCut(last, t(10), 1, context(30)));
}

} // namespace cut_edits_test
