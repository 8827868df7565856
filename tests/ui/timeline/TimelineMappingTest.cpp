#include "TimelineFixtures.h"

#include "ui/timeline/TimelineMapping.h"

#include <gtest/gtest.h>

namespace timeline_mapping_test
{

using namespace timelinefixture;

namespace
{

TimelineWindow window(double a, double b)
{
    return {sec(a), sec(b)};
}

} // namespace

TEST(TimelineMapping, VisibleWindowTable)
{
    struct Case {
        const char *name;
        double duration, playhead, zoom;
        double vs, ve;
        TimelineWindowHold hold;
        std::optional<std::pair<double, double>> expected; // none: unchanged
    };
    TimelineWindowHold dragging;
    dragging.mainDragging = true;
    TimelineWindowHold cut;
    cut.cutDragging = true;
    TimelineWindowHold minimap;
    minimap.minimapResizing = true;
    const Case cases[] = {
        {"zoom 4, playhead outside recentres", 60, 40, 4, 0, 15, {}, std::pair{32.5, 47.5}},
        {"zoom 4, playhead inside stays", 60, 10, 4, 0, 15, {}, std::nullopt},
        {"zoom change recentres at once", 60, 10, 6, 0, 15, {}, std::pair{5.0, 15.0}},
        {"zoom 1 is the whole timeline", 60, 10, 1, 0, 0, {}, std::pair{0.0, 60.0}},
        {"zoom below 1 is the whole timeline", 60, 59, 0.5, 0, 0, {}, std::pair{0.0, 60.0}},
        {"short timeline: span at least 2 s, clipped", 1.5, 1, 8, 0, 0, {}, std::pair{0.0, 1.5}},
        {"near the end keeps the span", 60, 59, 4, 0, 15, {}, std::pair{45.0, 60.0}},
        {"dragging past the end puts the playhead on the right edge", 60, 20, 4, 0, 15, dragging,
         std::pair{5.0, 20.0}},
        {"dragging before the start puts it on the left edge", 60, 3, 4, 10, 25, dragging,
         std::pair{3.0, 18.0}},
        {"dragging inside does nothing", 60, 12, 4, 10, 25, dragging, std::nullopt},
        {"a cut drag holds the window", 60, 40, 4, 0, 15, cut, std::nullopt},
        {"a minimap resize holds the window", 60, 40, 4, 0, 15, minimap, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto w =
            updatedVisibleWindow(sec(c.duration), sec(c.playhead), c.zoom, window(c.vs, c.ve), c.hold);
        ASSERT_EQ(w.has_value(), c.expected.has_value());
        if (w) {
            EXPECT_DOUBLE_EQ(w->start.seconds(), c.expected->first);
            EXPECT_DOUBLE_EQ(w->end.seconds(), c.expected->second);
        }
    }
}

TEST(TimelineMapping, EmptyTimelineWindowIsZeroToDuration)
{
    const auto w = updatedVisibleWindow(MediaTime::zero(), sec(3), 4, window(1, 2), {});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->start, MediaTime::zero());
    EXPECT_EQ(w->end, MediaTime::zero());
    const std::vector<EditSegment> none;
    const TimelineMapping m(none, MediaTime::zero(), MediaTime::zero(), 1, {});
    EXPECT_EQ(m.xPosition(0.0, 1000), 0.0);
    EXPECT_EQ(m.timelineRange(QUuid::createUuid()), (std::pair{0.0, 0.0}));
}

TEST(TimelineMapping, XPositionPinsOffWindowTimes)
{
    const std::vector<EditSegment> segs = {segment(0, 60)};
    const TimelineMapping whole(segs, sec(60), sec(60), 1, window(20, 30));
    const TimelineMapping zoomed(segs, sec(60), sec(60), 4, window(20, 35));
    struct Case {
        const TimelineMapping *m;
        double t, x;
    } cases[] = {
        {&whole, 30, 500}, {&whole, -5, 0},      {&whole, 90, 1000},  // the window is ignored at zoom 1
        {&zoomed, 20, 0},  {&zoomed, 27.5, 500}, {&zoomed, 35, 1000}, // the window fills the row
        {&zoomed, 5, 0},   {&zoomed, 50, 1000},                       // outside: pinned to the ends
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(c.m->xPosition(c.t, 1000), c.x) << c.t;
}

TEST(TimelineMapping, SegmentRangesFloorsAndUnknownIds)
{
    const std::vector<EditSegment> segs = {segment(0, 10), segment(10, 20, "Rear", 2.0f),
                                           segment(20, 20.5, "Front", 0.0f), segment(30, std::nullopt)};
    const TimelineMapping m(segs, sec(0), sec(60), 1, {});
    EXPECT_EQ(m.timelineRange(segs[0].id), (std::pair{0.0, 10.0}));
    EXPECT_EQ(m.timelineRange(segs[1].id), (std::pair{10.0, 5.0}));
    // Speed 0 counts as 0.01; an open end runs to the source's end.
    EXPECT_NEAR(m.timelineRange(segs[2].id).second, 50.0, 1e-4);
    EXPECT_NEAR(m.timelineRange(segs[3].id).second, 30.0, 1e-9);
    const double total = m.totalLength();
    EXPECT_EQ(m.timelineRange(QUuid::createUuid()), (std::pair{total, 0.0}));
}

TEST(TimelineMapping, TrackTimeEndZonesAndHits)
{
    const std::vector<EditSegment> segs = {segment(0, 10), segment(10, 20), segment(20, 30)};
    const TimelineMapping m(segs, sec(30), sec(60), 1, {});
    EXPECT_EQ(m.trackTime(5, 300), MediaTime::zero());
    EXPECT_EQ(m.trackTime(295, 300), sec(30));
    EXPECT_DOUBLE_EQ(m.trackTime(150, 300).seconds(), 15);
    // A boundary belongs to the earlier segment; cuts by lowest index within the tolerance.
    EXPECT_EQ(m.segmentIndex(100, 300), 0);
    EXPECT_EQ(m.segmentIndex(101, 300), 1);
    EXPECT_EQ(m.cutIndex(104, 300, 10), 1);
    EXPECT_EQ(m.cutIndex(150, 300, 10), std::nullopt);
    EXPECT_EQ(m.segmentAtTimelineTime(sec(10)), 1); // exactly on a cut: the later segment
    EXPECT_EQ(m.segmentAtTimelineTime(sec(99)), 2); // past the end: the last one
    EXPECT_DOUBLE_EQ(m.segmentSourceTime(sec(15)).seconds(), 15);
    EXPECT_EQ(m.segmentSourceTime(sec(40)), sec(60)); // past the last segment: the source's end
}

TEST(TimelineMapping, ZoomedHitTestsSkipItemsOutsideTheWindow)
{
    // Window [20, 30] of a 60 s edit with cuts at 10 and 50: both stand pinned at the track's ends
    // but neither may be grabbed there, nor may the segments they bound.
    const std::vector<EditSegment> segs = {segment(0, 10), segment(10, 50), segment(50, 60)};
    const TimelineMapping m(segs, sec(60), sec(60), 6, window(20, 30));
    EXPECT_EQ(m.cutIndex(0, 600, 10), std::nullopt);
    EXPECT_EQ(m.cutIndex(600, 600, 10), std::nullopt);
    EXPECT_EQ(m.segmentIndex(0, 600), 1);
    EXPECT_EQ(m.segmentIndex(600, 600), 1);
}

// A held scale with a shift (what a trim of the head took off since the press): the timeline is
// drawn that much further right, zoomed out and zoomed in, and hit-tests read it back.
TEST(TimelineMapping, HeldShiftDrawsTheTimelineFurtherRight)
{
    // 16 s left of an edit that was 20 s long at the press, 4 s taken off its head.
    const auto in = inputs({segment(4, 10), segment(10, 20)}, 20);
    const TimelineMapping out(in.segments, in.duration, in.sourceDuration, 1, {}, 20.0, 4.0);
    EXPECT_DOUBLE_EQ(out.xPosition(0.0, 200), 40);   // the head where 4 s stood
    EXPECT_DOUBLE_EQ(out.xPosition(16.0, 200), 200); // the end where it was
    EXPECT_DOUBLE_EQ(out.secondsAtX(40, 200), 0);
    EXPECT_DOUBLE_EQ(out.visibleFraction(size_t(0)).first, 0.2);
    EXPECT_DOUBLE_EQ(out.shownStart(), -4);
    EXPECT_EQ(out.segmentIndex(50, 200), 0);
    const TimelineMapping zoomedIn(in.segments, in.duration, in.sourceDuration, 4, window(0, 5), 20.0, 4.0);
    EXPECT_DOUBLE_EQ(zoomedIn.xPosition(0.0, 200), 160); // the window [-4, 1]
    EXPECT_DOUBLE_EQ(zoomedIn.shownEnd(), 1);
    // Without a held scale a shift changes nothing.
    const TimelineMapping plain(in.segments, in.duration, in.sourceDuration, 1, {}, std::nullopt, 4.0);
    EXPECT_DOUBLE_EQ(plain.xPosition(0.0, 200), 0);
}

} // namespace timeline_mapping_test
