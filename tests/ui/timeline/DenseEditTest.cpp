// An edit of many short segments (a sidecar can come with a folder from a drive): of the blocks
// drawn on one point only the last is seen, so only the seen ones get a picture, and the work of
// opening and drawing such an edit grows with the track's width, not with the segments.
#include "DrivenEvent.h"
#include "TimelineFixtures.h"

#include "ui/timeline/VideoTrackLayout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace dense_edit_test
{

using namespace timelinefixture;

namespace
{

// `count` segments of equal length end to end over `source` seconds.
std::vector<EditSegment> evenSegments(int count, double source)
{
    std::vector<EditSegment> out;
    for (int i = 0; i < count; ++i)
        out.push_back(segment(source * i / count, source * (i + 1) / count, i % 2 ? "Rear" : "Front"));
    return out;
}

} // namespace

// A block is covered exactly when a later block is drawn on its point over the whole of it; the
// last block drawn on each point is the one seen there.
TEST(DenseEdit, OnlyTheLastBlockDrawnOnAPointShows)
{
    struct Case {
        const char *name;
        std::vector<EditSegment> segments;
        double W;
        double zoom;
        TimelineWindow window;
        size_t shown; // blocks not covered
    };
    const Case cases[] = {
        {"wide blocks: none covered", {segment(0, 20), segment(20, 40), segment(40, 60)}, 600, 1, {}, 3},
        {"two blocks on one point: the later shows", {segment(0, 0.001), segment(0.001, 60)}, 600, 1, {}, 1},
        {"1,000 on 100 points: one per point", evenSegments(1000, 60), 100, 1, {}, 100},
        {"zoomed in: what lies before the window stands on its left edge",
         evenSegments(1000, 60),
         600,
         10,
         {sec(54), sec(60)},
         100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = inputs(c.segments);
        const TimelineMapping m(in.segments, in.duration, in.sourceDuration, c.zoom, c.window);
        const std::vector<videotrack::Block> blocks = videotrack::blocks(m, {}, c.W);
        std::map<double, size_t> lastOnPoint;
        for (const videotrack::Block &b : blocks)
            lastOnPoint[videotrack::drawnLeft(b)] = size_t(b.index);
        size_t shown = 0;
        for (const videotrack::Block &b : blocks) {
            const bool last = lastOnPoint[videotrack::drawnLeft(b)] == size_t(b.index);
            EXPECT_EQ(b.covered, !last) << "block " << b.index;
            shown += b.covered ? 0 : 1;
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(blocks.back().covered);
    }
}

class DenseEditWindow : public drivenevent::DrivenEventTest
{
};

// Opened on an edit of 3,000 segments, the timeline asks for no more pictures than its track has
// points, however the list comes (a new list, or painted), and every block that shows gets its
// picture.
TEST_F(DenseEditWindow, PicturesAreAskedForTheBlocksThatShowOnly)
{
    storeEdit(evenSegments(3000, 60));
    open();
    ASSERT_EQ(vm().editSegments().size(), 3000u);
    std::set<QUuid> asked;
    TimelineCallbacks cb = timeline().callbacks();
    const auto ask = cb.requestThumbnail;
    cb.requestThumbnail = [&asked, ask](const EditSegment &s) {
        asked.insert(s.id);
        ask(s);
    };
    timeline().setCallbacks(cb);
    const QUuid first = vm().editSegments().front().id;
    vm().setCamera(QStringLiteral("Rear"), first); // a new list
    ASSERT_EQ(vm().editSegments().front().cameraLabel, QStringLiteral("Rear"));
    view().refresh();
    timeline().repaint();
    const double W = trackWidth();
    EXPECT_GT(asked.size(), size_t(W / 2));
    EXPECT_LE(asked.size(), size_t(W) + 1);

    const TimelineMapping m = timeline().mapping();
    const std::vector<videotrack::Block> blocks = videotrack::blocks(m, {}, W);
    std::vector<EditSegment> shown;
    for (const videotrack::Block &b : blocks)
        if (!b.covered)
            shown.push_back(vm().editSegments()[size_t(b.index)]);
    for (const EditSegment &s : shown)
        EXPECT_TRUE(asked.count(s.id)) << "no picture asked for a block that shows";
    EXPECT_TRUE(window_test::waitUntil(
        [&] {
            for (const EditSegment &s : shown)
                if (!vm().cachedThumbnail(s) && !vm().thumbnails().hasFailed(s))
                    return false;
            return true;
        },
        // A deadline only: the pictures take seconds here, several minutes under a sanitizer.
        300000));
    for (const EditSegment &s : shown)
        EXPECT_TRUE(vm().cachedThumbnail(s)) << "a block that shows has no picture";
}

} // namespace dense_edit_test
