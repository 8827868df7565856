// The minimap's drags, the ruler's ticks and texts, the block geometry and badges, the In/Out
// layer, the scroll scrub and the pinch zoom.
#include "TimelineRecorder.h"

#include "ui/timeline/MinimapDrag.h"
#include "ui/timeline/TimelineRuler.h"
#include "ui/timeline/TimelineWheel.h"
#include "ui/timeline/VideoTrackLayout.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace timeline_rows_test
{

using namespace timelinefixture;

TEST(Minimap, TrailingEdgeDraggedOntoTheLeadingEdgeStopsAtZoom50)
{
    TimelineRecorder r(inputs({segment(0, 100)}, 100));
    r.state.window = {sec(0), sec(100)};
    const auto g = minimapdrag::geometry(r.in, r.state.window, 500);
    // x 500 is the right end of a box that spans the whole 100 s row, so the press picks the
    // trailing edge.
    minimapdrag::changed(r.context(), g, 500, 500);
    EXPECT_EQ(r.state.minimapEdgeDrag, MinimapEdgeDrag::trailing);
    // Dragged past the leading edge to x -20, the window can shrink no further than zoom 50
    // allows: 100 / 50 = 2 s, so it ends at 2 and the playhead follows the dragged edge.
    minimapdrag::changed(r.context(), g, 500, -20);
    EXPECT_DOUBLE_EQ(r.in.zoom, 50);
    EXPECT_DOUBLE_EQ(r.state.window.end.seconds(), 2);
    EXPECT_EQ(r.in.currentTime, sec(2));
    minimapdrag::changed(r.context(), g, 500, 900); // past the row's end: the whole rest
    EXPECT_DOUBLE_EQ(r.in.zoom, 1);
    // ended clears both the grabbed edge and the decision, so the next press decides afresh.
    minimapdrag::ended(r.state);
    EXPECT_FALSE(r.state.minimapEdgeDrag);
    EXPECT_FALSE(r.state.minimapDragDecided);
}

TEST(Minimap, APressPutsThePlayheadThereAndADragPansTheBoxUpToTheEnds)
{
    TimelineRecorder r(inputs({segment(0, 100)}, 100));
    r.in.zoom = 4;
    r.state.window = {sec(40), sec(65)};
    const auto g = minimapdrag::geometry(r.in, r.state.window, 500); // box 200...325
    // At 5 points per second, x 260 lies inside the box at 200...325, so no edge is grabbed; the
    // playhead goes to 260 / 5 = 52 s and the window stays put.
    minimapdrag::changed(r.context(), g, 260, 260);
    EXPECT_FALSE(r.state.minimapEdgeDrag);
    EXPECT_EQ(r.in.currentTime, sec(52));
    EXPECT_EQ(r.state.window.start, sec(40));
    minimapdrag::changed(r.context(), g, 260, 300); // 8 s on: the box and the playhead move 8 s
    EXPECT_EQ(r.state.window.start, sec(48));
    EXPECT_EQ(r.in.currentTime, sec(60));
    // Panning stops once the window's end meets 100, keeping the 25 s span, so it starts at 75.
    minimapdrag::changed(r.context(), g, 260, 1000);
    EXPECT_EQ(r.state.window.end, sec(100));
    EXPECT_EQ(r.state.window.start, sec(75));
    EXPECT_EQ(r.in.currentTime, sec(100));
    minimapdrag::changed(r.context(), g, 260, -1000);
    EXPECT_EQ(r.state.window.start, sec(0));
    EXPECT_EQ(r.in.currentTime, sec(0));
    EXPECT_EQ(r.log.count(QStringLiteral("zoom 4")), 0); // panning never zooms
    minimapdrag::ended(r.state);

    // Pressed beside the box, the box comes over the pressed time (held inside the timeline).
    const struct {
        double x, playhead, windowStart;
    } beside[] = {{100, 20, 7.5}, {450, 90, 75}, {20, 4, 0}};
    // Each press centres the 25 s window on x / 5: x 100 gives 20 - 12.5 = 7.5; x 450 gives 77.5,
    // pulled back to 75 so the end stays at 100; x 20 gives a negative start, held at 0.
    for (const auto &c : beside) {
        SCOPED_TRACE(c.x);
        // The window is reset each time because the previous press moved it.
        r.state.window = {sec(40), sec(65)};
        minimapdrag::changed(r.context(), minimapdrag::geometry(r.in, r.state.window, 500), c.x, c.x);
        EXPECT_FALSE(r.state.minimapEdgeDrag);
        EXPECT_EQ(r.in.currentTime, sec(c.playhead));
        EXPECT_EQ(r.state.window.start, sec(c.windowStart));
        EXPECT_EQ(r.state.window.end, sec(c.windowStart + 25));
        minimapdrag::ended(r.state);
    }
}

TEST(Minimap, NarrowBoxPrefersTheLeadingEdge)
{
    TimelineRecorder r(inputs({segment(0, 100)}, 100));
    r.state.window = {sec(50), sec(52)}; // a 10-point box at x 250
    const auto g = minimapdrag::geometry(r.in, r.state.window, 500);
    // x 256 is nearer the box's right end at 260, yet on a box this narrow the leading edge is
    // grabbed.
    minimapdrag::changed(r.context(), g, 256, 256);
    EXPECT_EQ(r.state.minimapEdgeDrag, MinimapEdgeDrag::leading);
    // 0.1 s would be half a point wide at 5 points per second; the box is held at 4.
    EXPECT_EQ(minimapdrag::geometry(r.in, {sec(50), sec(50.1)}, 500).windowWidth, 4); // never under 4
}

TEST(Ruler, TicksLabelsAndBadge)
{
    const auto ticks = [](double s, double e, double w) {
        QStringList out;
        for (const auto &t : timelineruler::ticks(s, e, w, {}))
            out << t.label;
        return out;
    };
    const QStringList thirtyMinutes = ticks(0, 1800, 1200);
    // Ticks fall every 2 minutes and neither end of the span gets one, so 0 and 30:00 are left
    // out: 14 labels from 2:00 to 28:00.
    EXPECT_EQ(thirtyMinutes.first(), QStringLiteral("2:00"));
    EXPECT_EQ(thirtyMinutes.last(), QStringLiteral("28:00"));
    EXPECT_EQ(thirtyMinutes.size(), 14);
    const QStringList twoHours = ticks(0, 7200, 400);
    EXPECT_EQ(twoHours.mid(0, 7),
              (QStringList{"10:00", "20:00", "30:00", "40:00", "50:00", "1:00:00", "1:10:00"}));
    // Only the whole seconds strictly inside 10...13 get a tick.
    EXPECT_EQ(ticks(10, 13, 1000), (QStringList{"0:11", "0:12"}));
    // An empty span gives no ticks.
    EXPECT_TRUE(ticks(0, 0, 1000).isEmpty());
    const QDateTime start(QDate(2024, 5, 1), QTime(23, 59, 50), Qt::LocalTime);
    // Given a start, the label reads the wall clock: 23:59:50 plus 20 s wraps past midnight to
    // 0:00:10.
    EXPECT_EQ(timelineruler::label(20, {start}), QStringLiteral("0:00:10"));
    EXPECT_EQ(timelineruler::zoomBadge(1.5), QStringLiteral("1.5x"));
    EXPECT_TRUE(timelineruler::zoomBadge(1).isEmpty());
}

TEST(Ruler, TimecodeTexts)
{
    // The frame field comes from the fraction of a second times the rate: 3725.5 s is 1 h 2 min 5
    // s plus 0.5 × 30 = 15 frames.
    EXPECT_EQ(timelineruler::timecodeText(sec(3725.5), 30, {}), QStringLiteral("01:02:05.15"));
    EXPECT_EQ(timelineruler::timecodeText(sec(1.95), 29.97f, {}), QStringLiteral("00:00:01.29"));
    EXPECT_EQ(timelineruler::timecodeText(sec(0.95), 0, {}), QStringLiteral("00:00:00.23"));
    const QDateTime ten(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::LocalTime);
    // With the clock starting at 10:00:00, 65 s reads 10:01:05.
    EXPECT_EQ(timelineruler::timecodeText(sec(65), 30, {ten}), QStringLiteral("10:01:05.00"));
}

// The wall clock along an edit reads the source time the edit shows there: 2.5 s trimmed off the
// start, then 10...14 s at double speed (timeline 3.5...5.5 s).
TEST(Ruler, TheWallClockFollowsTheEdit)
{
    const QDateTime ten(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::LocalTime);
    const std::vector<EditSegment> edit = {segment(2.5, 6), segment(10, 14, QStringLiteral("Front"), 2.0f)};
    // The clock holds a pointer to edit, so edit must outlive it.
    const timelineruler::Clock clock{ten, &edit, sec(60)};
    const struct {
        double timeline;
        const char *label, *timecode;
    } cases[] = {{0, "10:00:02", "10:00:02.15"},
                 {1, "10:00:03", "10:00:03.15"},
                 {4, "10:00:11", "10:00:11.00"},
                 {5.2, "10:00:13", "10:00:13.12"}};
    // Timeline 4 lies 0.5 s into the double-speed segment, which starts at 3.5, so the source
    // reads 10 + 2 × 0.5 = 11 s; at 5.2 it reads 10 + 2 × 1.7 = 13.4 s, giving frame 0.4 × 30 =
    // 12.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.timeline);
        EXPECT_EQ(timelineruler::label(c.timeline, clock), QString::fromLatin1(c.label));
        EXPECT_EQ(timelineruler::timecodeText(sec(c.timeline), 30, clock), QString::fromLatin1(c.timecode));
    }
    std::vector<QString> labels;
    for (const timelineruler::Tick &t : timelineruler::ticks(0, 5.5, 600, clock))
        labels.push_back(t.label);
    // Across the cut at timeline 3.5, the tick labels jump from the first segment's source seconds
    // to the second's.
    EXPECT_EQ(labels, (std::vector<QString>{"10:00:03", "10:00:04", "10:00:05", "10:00:11", "10:00:13"}));
}

TEST(VideoTrack, BlockGeometryAndBadges)
{
    struct Case {
        const char *name;
        std::vector<EditSegment> segments;
        double W;
        int index;
        double x, frame, visible;
        videotrack::CameraLabelStyle label;
        QString speed;
    };
    using S = videotrack::CameraLabelStyle;
    // In the second case the Rear segment at speed 2 lasts 15 s, so 45 s fill 600 points as 400
    // and 200, and the second block is drawn 0.5 in and 1 point narrower. In the last case 0.5 s
    // at quarter speed lasts 2 s and the rest 57 s, so 59 s over 590 points give 10 points a
    // second: 20 points less 1 leaves 19.
    const Case cases[] = {
        {"one segment fills the track", {segment(0, 60)}, 600, 0, 0, 600, 600, S::full, ""},
        {"two: 1 point narrower, inset 0.5",
         {segment(0, 30), segment(30, 60, "Rear", 2)},
         600,
         1,
         400.5,
         199,
         199,
         S::full,
         "2x"},
        {"zero length: 4 points", {segment(0, 60), segment(60, 60)}, 600, 1, 600.5, 4, 0, S::none, ""},
        {"visible 19: short label, no speed badge",
         {segment(0, 0.5, "Left Pillar", 0.25f), segment(3, 60)},
         590,
         0,
         0.5,
         19,
         19,
         S::shortLabel,
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // inputs uses its default 60 s source here.
        const auto in = inputs(c.segments);
        const TimelineMapping m(in.segments, in.duration, in.sourceDuration, 1, {});
        const auto b = videotrack::blocks(m, {}, c.W)[size_t(c.index)];
        EXPECT_NEAR(b.x, c.x, 1e-9);
        EXPECT_NEAR(b.frameWidth, c.frame, 1e-9);
        EXPECT_NEAR(b.visibleWidth, c.visible, 1e-9);
        EXPECT_EQ(b.labelStyle, c.label);
        EXPECT_EQ(b.speedBadge, c.speed);
    }
    // Short labels take the initial of each word.
    EXPECT_EQ(videotrack::cameraShortLabel("Left Repeater"), QStringLiteral("LR"));
    EXPECT_EQ(videotrack::cameraShortLabel("Dash"), QStringLiteral("D"));
    EXPECT_EQ(videotrack::speedText(0.25f), QStringLiteral("0.25x"));
    // Every speed below 1 in this test gets one colour, while 1.5, 3 and 6 each get a different
    // one.
    EXPECT_EQ(videotrack::speedColor(0.999f), videotrack::speedColor(0.25f));
    EXPECT_NE(videotrack::speedColor(1.5f), videotrack::speedColor(3));
    EXPECT_NE(videotrack::speedColor(3), videotrack::speedColor(6));
    const auto tiles = videotrack::filmstripTiles(200, 54);
    EXPECT_DOUBLE_EQ(tiles.tileWidth, 96);
    EXPECT_EQ(tiles.count, 3);
    // Even a 4-point strip gets one tile.
    EXPECT_EQ(videotrack::filmstripTiles(4, 54).count, 1);
    // A badge is held inside the row: at x 10 it is pulled to 0, and at x 990 it is pulled left to
    // 920.
    EXPECT_DOUBLE_EQ(videotrack::badgeLeft(10, 1000), 0);
    EXPECT_DOUBLE_EQ(videotrack::badgeLeft(990, 1000), 920);
}

TEST(VideoTrack, InOutLayer)
{
    const auto in = inputs({segment(0, 60)});
    const TimelineMapping m(in.segments, in.duration, in.sourceDuration, 1, {});
    // With neither point set there is no layer at all.
    EXPECT_FALSE(videotrack::inOutLayer(m, std::nullopt, std::nullopt, 600, 56));
    const auto onlyIn = videotrack::inOutLayer(m, sec(10), std::nullopt, 600, 56);
    ASSERT_TRUE(onlyIn);
    // 60 s over 600 points is 10 points a second, so an In point at 10 s shades 0...100 and tints
    // the rest up to 600.
    EXPECT_EQ(onlyIn->shadeBefore, QRectF(0, 0, 100, 56));
    EXPECT_FALSE(onlyIn->shadeAfter);
    EXPECT_EQ(onlyIn->tint, QRectF(100, 0, 500, 56));
    EXPECT_FALSE(onlyIn->outHandleX);
    const auto inverted = videotrack::inOutLayer(m, sec(30), sec(20), 600, 56);
    // With the Out point before the In point, the tint shrinks to 1 point at the In point's x of
    // 300.
    EXPECT_EQ(inverted->tint, QRectF(300, 0, 1, 56));
}

TEST(TimelineWheel, ScrollStepsAndPinch)
{
    TimelineRecorder r(inputs({segment(0, 10)}, 10));
    r.in.currentTime = sec(5);
    // Each 3 units of delta step one frame, and a positive delta steps back: 3 gives 5 - 1/30 and
    // -9 gives 5 + 3/30 = 5.1. The scrub binding does not write back to in.currentTime, so both
    // steps start from 5.
    timelinewheel::scrollScrub(r.context(), 3);
    timelinewheel::scrollScrub(r.context(), -9);
    r.in.frameRate = 0.4f;
    timelinewheel::scrollScrub(r.context(), -3);
    r.in.currentTime = sec(9.99);
    r.in.frameRate = 30;
    // 300 units would be 100 frames past 9.99 s, so the time is clamped to the edit's end.
    timelinewheel::scrollScrub(r.context(), -300);
    // While a drag is in progress a scroll scrubs nothing; the only further line is the skim none
    // from scrollEnded.
    r.state.isDragging = true;
    timelinewheel::scrollScrub(r.context(), 3);
    timelinewheel::scrollEnded(r.context());
    ASSERT_EQ(r.log.size(), 5);
    EXPECT_NEAR(r.log[0].mid(6).toDouble(), 5 - 1.0 / 30, 1e-3);
    EXPECT_NEAR(r.log[1].mid(6).toDouble(), 5.1, 1e-3);
    EXPECT_EQ(r.log[2], QStringLiteral("scrub 6"));  // a frame rate under 0.5 counts as 1
    EXPECT_EQ(r.log[3], QStringLiteral("scrub 10")); // stops at the end exactly
    EXPECT_EQ(r.log[4], QStringLiteral("skim none"));
    // A pinch is damped rather than applied whole: a scale of 1.5 turns zoom 1 into 1.2, and 2.0
    // turns 1.2 into 1.68. The zoom is held between 1 and 50.
    EXPECT_DOUBLE_EQ(timelinewheel::pinchZoom(1, 1.5), 1.2);
    EXPECT_NEAR(timelinewheel::pinchZoom(1.2, 2.0), 1.68, 1e-12);
    EXPECT_DOUBLE_EQ(timelinewheel::pinchZoom(1, 0.5), 1);
    EXPECT_DOUBLE_EQ(timelinewheel::pinchZoom(40, 2), 50);
    EXPECT_DOUBLE_EQ(timelinewheel::wheelZoom(1, -1), 1);
}

} // namespace timeline_rows_test
