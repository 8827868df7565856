// Trim handles: which handles a segment gets, what each drag moves, and the two faults of the
// handle drag (clamping the pointer with timeline positions; the open end's frame counter).
#include "TimelineRecorder.h"

#include "ui/timeline/TrimHandleDrag.h"
#include "ui/timeline/VideoTrackLayout.h"

#include <gtest/gtest.h>

namespace trim_handle_drag_test
{

using namespace timelinefixture;

TEST(TrimHandles, ReplaysAndTheirNeighboursLoseTheTouchingHandles)
{
    const auto in = inputs({segment(0, 20), segment(5, 8, "Rear", 1.0f, true), segment(20, 40)});
    const TimelineMapping m(in.segments, in.duration, in.sourceDuration, 1, {});
    QStringList got;
    for (const auto &h : videotrack::trimHandles(m, 430))
        got << QStringLiteral("%1%2").arg(h.segment).arg(h.trailing ? "T" : "L");
    EXPECT_EQ(got, (QStringList{"0L", "2T"}));
    // A block narrower than 4 points still places its trailing handle as if 4 wide.
    const auto tiny = inputs({segment(0, 0), segment(0, 10)});
    const TimelineMapping t(tiny.segments, tiny.duration, tiny.sourceDuration, 1, {});
    EXPECT_DOUBLE_EQ(videotrack::trimHandles(t, 100)[1].frame.x(), 0 + 4 - 7);
}

TEST(TrimHandleDrag, PointerIsClampedWithTimelinePositionsNotSourceTimes)
{
    // Source 30-40 and 40-50 shown as timeline 0-10 and 10-20 (10 points per second). Clamping the
    // trailing handle's pointer with the source start (30 s read as a timeline time) held it at
    // the track's end and threw the cut to the next segment's end.
    TimelineRecorder r(inputs({segment(30, 40), segment(40, 50)}));
    trimhandledrag::changed(r.context(), r.in.segments[0], true, 150, 200);
    EXPECT_EQ(r.log, (QStringList{"trimBegin", "boundary 1 45", "trimming Front 45"}));
    EXPECT_EQ(r.trimmingCutIndex, 1);
    EXPECT_EQ(r.trimFrameDelta, 150); // 5 s later at 30 frames per second
}

TEST(TrimHandleDrag, OpenEndedFrameCounterAnchorsOnTheSourceEnd)
{
    // One open segment at 2x: 60 s of source shown as 30 s. Its end lies at 60 s of source.
    TimelineRecorder r(inputs({segment(0, std::nullopt, "Front", 2.0f)}, 60));
    trimhandledrag::changed(r.context(), r.in.segments[0], true, 250, 300); // 25 s -> source 50 s
    ASSERT_TRUE(r.in.segments[0].endTime);
    EXPECT_DOUBLE_EQ(r.in.segments[0].endTime->seconds(), 50);
    EXPECT_EQ(r.trimFrameDelta, -300);
    EXPECT_EQ(r.trimmingCutIndex, std::nullopt); // the last segment's end is written, not a cut
}

TEST(TrimHandleDrag, LeadingHandleStopsAtThePreviousSourceStartAndEndsClean)
{
    TimelineRecorder r(inputs({segment(0, 10), segment(10, 20), segment(20, 30), segment(30, 40)}));
    const EditSegment captured = r.in.segments[3];
    for (double x : {290.0, 100.0, -40.0})
        trimhandledrag::changed(r.context(), captured, false, x, 400);
    EXPECT_EQ(r.log.last(), QStringLiteral("trimming Front 20"));
    EXPECT_TRUE(r.log.contains(QStringLiteral("boundary 3 20")));
    EXPECT_EQ(r.count("trimBegin"), 1);
    EXPECT_EQ(r.trimmingCutIndex, 3);
    EXPECT_TRUE(r.state.isHandleTrimming);
    trimhandledrag::ended(r.context());
    EXPECT_EQ(r.trimmingCutIndex, std::nullopt);
    EXPECT_EQ(r.trimFrameDelta, std::nullopt);
    EXPECT_FALSE(r.state.isHandleTrimming);
    EXPECT_FALSE(r.state.handleDragUndoPushed);
    EXPECT_FALSE(r.state.dragTooltipTime);
}

TEST(TrimHandleDrag, FirstSegmentLeadingHandleTrimsTheHead)
{
    TimelineRecorder r(inputs({segment(5, 20)}));
    trimhandledrag::changed(r.context(), r.in.segments[0], false, -30, 150);
    EXPECT_EQ(r.log, (QStringList{"trimBegin", "head 5", "trimming Front 5"}));
    EXPECT_EQ(r.trimmingCutIndex, std::nullopt);
    // A handle whose segment is gone does nothing.
    TimelineRecorder gone(inputs({segment(5, 20)}));
    trimhandledrag::changed(gone.context(), segment(0, 1), false, 10, 150);
    EXPECT_TRUE(gone.log.isEmpty());
}

// The cut between Front (source 0-10 s, timeline 0-10 s) and Rear at half speed (source 10-20 s,
// timeline 10-30 s), 10 points a second, pulled by either handle over Rear's material to timeline
// 15 s: Front then ends at source 15 s, which puts the cut under the pointer. Reading the
// pointer at Rear's speed (source 12.5 s) left the cut 5 s behind it.
TEST(TrimHandleDrag, ACutPulledOverASlowerNeighbourLandsUnderThePointer)
{
    for (const bool trailing : {true, false}) {
        TimelineRecorder r(inputs({segment(0, 10), segment(10, 20, "Rear", 0.5f)}));
        trimhandledrag::changed(r.context(), r.in.segments[trailing ? 0 : 1], trailing, 150, 300);
        EXPECT_TRUE(r.log.contains(QStringLiteral("boundary 1 15"))) << r.log.join(", ").toStdString();
    }
}

} // namespace trim_handle_drag_test
