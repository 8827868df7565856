// The video track's drag: which mode a press picks, what each mode writes and calls, and the
// faults of the replay head and the zoomed hit tests.
#include "TimelineRecorder.h"

#include "ui/timeline/MainTrackDrag.h"

#include <gtest/gtest.h>

namespace main_track_drag_test
{

using namespace timelinefixture;

namespace
{

// Three segments of 20 s on a 600-point track: 10 points per second, cuts at x 200 and 400.
TimelineRecorder threeSegments()
{
    return TimelineRecorder(inputs({segment(0, 20), segment(20, 40), segment(40, 60)}));
}

enum class Mode { inOut, cut, slip, rangeOrPlayhead };

Mode modeOf(const TimelineViewState &s)
{
    if (s.draggingInOut)
        return Mode::inOut;
    if (s.draggingCutIdx)
        return Mode::cut;
    if (s.slipSegment)
        return Mode::slip;
    return Mode::rangeOrPlayhead;
}

void drag(TimelineRecorder &r, double from, std::initializer_list<double> to, double W, bool option = false)
{
    maintrackdrag::changed(r.context(), {{from, 20}, {from, 20}, option}, W);
    for (double x : to)
        maintrackdrag::changed(r.context(), {{from, 20}, {x, 20}, option}, W);
}

} // namespace

TEST(MainTrackDrag, PressPicksEdgeCutSlipOrRange)
{
    struct Case {
        const char *name;
        std::optional<double> in, out; // seconds
        double press;
        bool option = false;
        bool replayMiddle = false;
        double zoom = 1;
        Mode mode;
        std::optional<InOutEdge> edge = std::nullopt;
        std::optional<int> cut = std::nullopt;
    };
    const Case cases[] = {
        {"on the In point even with a cut at the same x", 20.0, std::nullopt, 200, false, false, 1,
         Mode::inOut, InOutEdge::inPoint},
        {"between In and Out 10 points apart: In", 10.0, 11.0, 105, false, false, 1, Mode::inOut,
         InOutEdge::inPoint},
        {"cut 3 points, Out 2 points: Out", std::nullopt, 20.5, 203, false, false, 1, Mode::inOut,
         InOutEdge::outPoint},
        {"cut 2 points, Out 3 points: the cut", std::nullopt, 20.5, 202, false, false, 1, Mode::cut,
         std::nullopt, 1},
        {"14 points from an edge: not the edge", 10.0, std::nullopt, 114, false, false, 1,
         Mode::rangeOrPlayhead},
        {"a cut within 10 points", std::nullopt, std::nullopt, 409, false, false, 1, Mode::cut, std::nullopt,
         2},
        {"Option on an ordinary segment: as without", std::nullopt, std::nullopt, 195, true, false, 1,
         Mode::cut, std::nullopt, 1},
        {"Option on a replay near its cut slips it", std::nullopt, std::nullopt, 205, true, true, 1,
         Mode::slip},
        {"Option within 14 points of In still drags In", 25.0, std::nullopt, 255, true, true, 1, Mode::inOut,
         InOutEdge::inPoint},
        // Zoomed to [25, 35]: the cut at 20 s stands pinned at x 0 but is outside the window.
        {"zoomed: a cut outside the window is not grabbed", std::nullopt, std::nullopt, 2, false, false, 6,
         Mode::rangeOrPlayhead},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRecorder r(
            inputs({segment(0, 20), segment(20, 40, "Rear", 1.0f, c.replayMiddle), segment(40, 60)}));
        r.in.exportInPoint = c.in ? std::optional(sec(*c.in)) : std::nullopt;
        r.in.exportOutPoint = c.out ? std::optional(sec(*c.out)) : std::nullopt;
        r.in.zoom = c.zoom;
        if (c.zoom > 1)
            r.state.window = {sec(25), sec(35)};
        maintrackdrag::changed(r.context(), {{c.press, 20}, {c.press, 20}, c.option}, 600);
        EXPECT_EQ(modeOf(r.state), c.mode);
        EXPECT_EQ(r.state.draggingInOut, c.edge);
        EXPECT_EQ(r.state.draggingCutIdx, c.cut);
        EXPECT_TRUE(r.state.isDragging);
        EXPECT_EQ(r.log.first(), QStringLiteral("skim none"));
    }
}

TEST(MainTrackDrag, TwoCutsEightPointsApartTakeTheLeftOne)
{
    TimelineRecorder r(inputs({segment(0, 20), segment(20, 20.8), segment(20.8, 60)}));
    maintrackdrag::changed(r.context(), {{204, 20}, {204, 20}, false}, 600);
    EXPECT_EQ(r.state.draggingCutIdx, 1);
}

TEST(MainTrackDrag, PlainCutMovesInSourceTimeWithinItsNeighboursAndCountsFrames)
{
    TimelineRecorder r = threeSegments();
    drag(r, 200, {250, 590, -50}, 600);
    // One undo step, then one boundary move per event, clamped to [0, 40] source seconds.
    EXPECT_EQ(r.log, (QStringList{"skim none", "trimBegin", "boundary 1 20", "boundary 1 25", "boundary 1 40",
                                  "boundary 1 0"}));
    EXPECT_EQ(r.trimmingCutIndex, 1);
    EXPECT_EQ(r.trimFrameDelta, -600); // 20 s earlier at 30 frames per second
    EXPECT_TRUE(r.state.dragTooltipTime);
    EXPECT_FALSE(maintrackdrag::ended(r.context(), {{200, 20}, {-50, 20}, false}, 600));
    EXPECT_EQ(r.trimmingCutIndex, std::nullopt);
    EXPECT_EQ(r.trimFrameDelta, std::nullopt);
    EXPECT_FALSE(r.state.isDragging);
    EXPECT_FALSE(r.state.dragTooltipTime);
    EXPECT_EQ(r.count("trimBegin"), 1);
}

TEST(MainTrackDrag, ReplayHeadNeverPushesTheNextSegmentPastItsEnd)
{
    // A replay of Rear 10-15 s inserted at the end of Front 0-30; the segment after it is short.
    TimelineRecorder r(inputs({segment(0, 30), segment(10, 15, "Rear", 1.0f, true), segment(30, 32)}));
    const double W = 370; // 37 s of timeline, 10 points per second; the replay's head cut at x 300
    drag(r, 300, {349}, W);
    ASSERT_EQ(r.state.draggingCutIdx, 1);
    const auto &s = r.in.segments;
    ASSERT_TRUE(s[2].endTime && s[0].endTime);
    EXPECT_LT(s[2].startTime, *s[2].endTime);
    EXPECT_EQ(*s[0].endTime, s[2].startTime); // the two still meet
    EXPECT_NEAR(s[1].startTime.seconds(), 14.9, 1e-9);
    EXPECT_EQ(s[1].replaySourceStart, s[1].startTime);
    EXPECT_EQ(r.log.last(), QStringLiteral("trimming Rear 14.9"));
}

TEST(MainTrackDrag, ReplayTailStopsAtTheCameraItemAndKeepsAFrame)
{
    TimelineRecorder r(inputs({segment(0, 30), segment(10, 15, "Rear", 1.0f, true), segment(30, 60)}));
    r.itemDuration = 16;
    const double W = 650; // 65 s; the replay's tail cut at x 350
    drag(r, 350, {400}, W);
    ASSERT_TRUE(r.in.segments[1].endTime);
    EXPECT_DOUBLE_EQ(r.in.segments[1].endTime->seconds(), 16);             // 20 s asked, the item ends at 16
    maintrackdrag::changed(r.context(), {{350, 20}, {300, 20}, false}, W); // back onto its start
    EXPECT_DOUBLE_EQ(r.in.segments[1].endTime->seconds(), 16);             // ignored: a replay keeps a frame
    EXPECT_EQ(r.trimmingCutIndex, 2);
}

TEST(MainTrackDrag, SlipKeepsLengthAndShowsTheAmount)
{
    TimelineRecorder r(inputs({segment(0, 30), segment(10, 15, "Rear", 1.0f, true), segment(30, 60)}));
    r.itemDuration = 20;
    const double W = 650; // 0.1 s per point
    const struct {
        double to;
        const char *label;
        double start;
    } steps[] = {{325, "+0.50s", 10.5}, {315, "-0.50s", 9.5}, {320, "+0.00s", 10}, {520, "+20.00s", 15}};
    maintrackdrag::changed(r.context(), {{320, 20}, {320, 20}, true}, W); // inside the replay's block
    ASSERT_EQ(r.slippingSegmentIdx, 1);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.label);
        maintrackdrag::changed(r.context(), {{320, 20}, {step.to, 20}, true}, W);
        EXPECT_EQ(r.state.slipTooltipLabel, QString::fromLatin1(step.label));
        EXPECT_NEAR(r.in.segments[1].startTime.seconds(), step.start, 1e-9);
        EXPECT_EQ(r.in.segments[1].replaySourceStart, r.in.segments[1].startTime);
        EXPECT_NEAR(r.in.segments[1].endTime->seconds() - step.start, 5, 1e-9);
    }
    EXPECT_EQ(r.count("trimBegin"), 1);
    maintrackdrag::ended(r.context(), {{320, 20}, {520, 20}, true}, W);
    EXPECT_EQ(r.slippingSegmentIdx, std::nullopt);
    EXPECT_FALSE(r.state.slipTooltipLabel);
}

TEST(MainTrackDrag, ClickMovesThePlayheadAndARangeSetsInAndOut)
{
    TimelineRecorder click = threeSegments();
    drag(click, 100, {103}, 600);
    EXPECT_TRUE(maintrackdrag::ended(click.context(), {{100, 20}, {103, 20}, false}, 600));
    EXPECT_EQ(click.log, (QStringList{"skim none", "time 10", "time 10.3", "time 10.3"}));
    EXPECT_TRUE(click.state.showPlayheadBadge); // hidden a second later by the widget

    TimelineRecorder range = threeSegments();
    drag(range, 100, {300, 50, 102}, 600);
    EXPECT_EQ(range.count("inOutBegin"), 1);
    // Back within 4 points of the press: the playhead again; In and Out stay as last written.
    EXPECT_EQ(range.in.exportInPoint, sec(5));
    EXPECT_EQ(range.in.exportOutPoint, sec(10));
    EXPECT_EQ(range.in.currentTime, sec(10.2));

    TimelineRecorder zone = threeSegments();
    drag(zone, 0, {5}, 600); // more than 4 points, inside the start zone
    EXPECT_EQ(zone.in.exportInPoint, MediaTime::zero());
    EXPECT_EQ(zone.in.exportOutPoint, MediaTime::zero());
}

TEST(MainTrackDrag, EdgeDragNeverEmptiesTheRangeAndPushesOneUndo)
{
    TimelineRecorder r = threeSegments();
    r.in.exportInPoint = sec(10);
    r.in.exportOutPoint = sec(30);
    drag(r, 300, {200, 100, 50, 150}, 600);
    EXPECT_EQ(r.state.draggingInOut, InOutEdge::outPoint);
    EXPECT_EQ(r.log, (QStringList{"skim none", "inOutBegin", "out 30", "time 30", "out 20", "time 20",
                                  "out 15", "time 15"}));
    maintrackdrag::ended(r.context(), {{300, 20}, {150, 20}, false}, 600);
    EXPECT_FALSE(r.state.draggingInOut);
    EXPECT_FALSE(r.state.inOutDragUndoPushed);
}

} // namespace main_track_drag_test
