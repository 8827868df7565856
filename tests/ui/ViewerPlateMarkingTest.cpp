#include "model/PlateGeometry.h"
#include "platform/drawing/SystemColors.h"
#include "ui/viewer/PlateMarking.h"

#include <cmath>

namespace viewer_plate_marking_test
{

using namespace platemarking;

namespace
{

PlateTrack plateTrackOn(const QString &camera, std::vector<std::pair<double, QRectF>> keys,
                        int timescale = 600)
{
    PlateTrack t;
    t.id = QUuid::createUuid();
    t.cameraLabel = camera;
    t.segmentID = QUuid::createUuid();
    for (auto &[s, r] : keys)
        t.keyframes.push_back({r, MediaTime::fromSeconds(s, timescale)});
    return t;
}

void expectRectNear(const QRectF &a, const QRectF &b, double eps = 1e-9)
{
    EXPECT_NEAR(a.x(), b.x(), eps);
    EXPECT_NEAR(a.y(), b.y(), eps);
    EXPECT_NEAR(a.width(), b.width(), eps);
    EXPECT_NEAR(a.height(), b.height(), eps);
}

QUuid fixedId(int n)
{
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace

// The stored convention: fractions of the frame from its lower left, y up. A rectangle at the top
// left of a 16:9 picture is stored near y = 1, and what the view shows maps back to itself.
TEST(ViewerPlateMarking, ViewRectanglesUseTheStoredConventionAndTheExportsMapping)
{
    const QRectF picture(0, 0, 1600, 900);
    expectRectNear(normalizedRect(QRectF(0, 0, 160, 90), picture, QSizeF(1920, 1080)),
                   QRectF(0, 0.9, 0.1, 0.1));
    expectRectNear(viewRect(QRectF(0, 0, 0.5, 0.5), picture, QSizeF(1920, 1080)), QRectF(0, 450, 800, 450));

    struct Case {
        QRectF picture;
        QSizeF video;
    } cases[] = {
        {{0, 0, 1600, 900}, {1920, 1080}},  // 16:9 fills the frame
        {{140, 0, 1200, 900}, {1280, 960}}, // 4:3 pillarboxed inside a 16:9 frame
        {{0, 30, 640, 480}, {160, 120}},    // small 4:3 with an offset
        {{10, 10, 300, 300}, {QSizeF()}},   // no known size: no stretch
    };
    const QRectF drawn(200, 150, 90, 40);
    for (const Case &c : cases) {
        const QRectF stored = normalizedRect(drawn, c.picture, c.video);
        expectRectNear(viewRect(stored, c.picture, c.video), drawn, 1e-6);
        // The export blurs PlateGeometry::toPixels of the stored rectangle in the video's own
        // pixels: the same place as drawn over the picture, scaled to the video.
        if (!c.video.isEmpty()) {
            const double s = c.video.width() / c.picture.width();
            const QRectF expected((drawn.x() - c.picture.x()) * s, (drawn.y() - c.picture.y()) * s,
                                  drawn.width() * s, drawn.height() * s);
            expectRectNear(PlateGeometry::toPixels(stored, c.video, c.video), expected, 1e-6);
        }
    }
}

TEST(ViewerPlateMarking, DrawThresholdsTargetsAndReplacementOnTheFrameGrid)
{
    const QRectF picture(0, 0, 1600, 900);
    int ids = 0;
    auto newId = [&] { return fixedId(++ids); };
    DrawInput in;
    in.picture = picture;
    in.videoSize = QSizeF(1600, 900);
    in.camera = "Front";
    in.currentTime = MediaTime::fromSeconds(2.0, 600);
    in.frameRate = 29.97f;
    in.currentSegmentID = fixedId(100);

    // Sizes: 10 points or less either way makes nothing.
    struct Size {
        QSizeF size;
        bool makes;
    } sizes[] = {{{10, 40}, false}, {{40, 10}, false}, {{10.5, 11}, true}, {{200, 100}, true}};
    for (const Size &s : sizes) {
        in.viewRect = QRectF(QPointF(100, 100), s.size);
        const DrawResult r = endDraw({}, MarkingState{}, in, newId);
        EXPECT_EQ(r.changed, s.makes) << s.size.width() << "x" << s.size.height();
        EXPECT_EQ(r.tracks.size(), s.makes ? 1u : 0u);
    }
    // Dragged either way: the same rectangle.
    EXPECT_EQ(dragRect({300, 200}, {100, 100}), dragRect({100, 100}, {300, 200}));

    // First rectangle: a new track with the pending shape, the segment under the playhead, a
    // keyframe at timescale 30 (29.97 rounds to 30); it becomes the selection.
    in.viewRect = QRectF(100, 100, 200, 100);
    MarkingState state;
    state.pendingBlurShape = BlurShape::ellipse;
    DrawResult r = endDraw({}, state, in, newId);
    ASSERT_EQ(r.tracks.size(), 1u);
    EXPECT_EQ(r.tracks[0].shape, BlurShape::ellipse);
    EXPECT_EQ(r.tracks[0].segmentID, fixedId(100));
    EXPECT_EQ(r.tracks[0].keyframes[0].time, MediaTime(60, 30));
    EXPECT_EQ(r.tracks[0].keyframes[0].time.timescale(), 30);
    EXPECT_EQ(r.state.activeTrackID, r.tracks[0].id);

    // Replacement within half a frame (1/60 s at 29.97), inclusive; beyond it appended, also
    // before the existing keyframes.
    struct Replace {
        double keyframeAt;
        bool replaced;
    } replace[] = {
        {2.0, true}, {2.0 + 1.0 / 60, true}, {2.0 - 1.0 / 60, true}, {2.0 + 1.0 / 30, false}, {5.0, false}};
    for (const Replace &c : replace) {
        std::vector<PlateTrack> tracks{
            plateTrackOn("Front", {{c.keyframeAt, QRectF(0.1, 0.1, 0.1, 0.1)}}, 60000)};
        MarkingState selected;
        selected.activeTrackID = tracks[0].id;
        const DrawResult d = endDraw(tracks, selected, in, newId);
        ASSERT_EQ(d.tracks.size(), 1u);
        EXPECT_EQ(d.tracks[0].keyframes.size(), c.replaced ? 1u : 2u) << c.keyframeAt;
        EXPECT_EQ(d.tracks[0].keyframes.back().time, MediaTime(60, 30));
    }
    // A frame rate of 0 uses whole seconds.
    in.frameRate = 0;
    in.currentTime = MediaTime::fromSeconds(2.4, 600);
    EXPECT_EQ(endDraw({}, {}, in, newId).tracks[0].keyframes[0].time, MediaTime(2, 1));
    in.frameRate = 30;

    // Targets: no selection and two Front tracks -> the later; a Rear track selected -> this
    // camera's last; "New Plate" -> a new track even so, and the pending state is cleared.
    const std::vector<PlateTrack> three{plateTrackOn("Front", {{9, {}}}), plateTrackOn("Rear", {{9, {}}}),
                                        plateTrackOn("Front", {{9, {}}})};
    r = endDraw(three, MarkingState{}, in, newId);
    EXPECT_EQ(r.tracks[2].keyframes.size(), 2u);
    EXPECT_EQ(r.state.activeTrackID, three[2].id);
    MarkingState rearSelected;
    rearSelected.activeTrackID = three[1].id;
    r = endDraw(three, rearSelected, in, newId);
    EXPECT_EQ(r.tracks[2].keyframes.size(), 2u);
    EXPECT_EQ(r.tracks[1].keyframes.size(), 1u);
    EXPECT_EQ(r.state.activeTrackID, three[2].id);
    MarkingState pending;
    pending.wantsNewPlate = true;
    r = endDraw(three, pending, in, newId);
    EXPECT_EQ(r.tracks.size(), 4u);
    EXPECT_FALSE(r.state.wantsNewPlate);
    in.viewRect = QRectF(0, 0, 5, 5);
    EXPECT_TRUE(endDraw(three, pending, in, newId).state.wantsNewPlate) << "a small drag keeps it pending";
    // No segment under the playhead: a fresh identifier of its own.
    in.viewRect = QRectF(100, 100, 200, 100);
    in.currentSegmentID.reset();
    r = endDraw({}, {}, in, newId);
    EXPECT_NE(r.tracks[0].segmentID, r.tracks[0].id);
    EXPECT_FALSE(r.tracks[0].segmentID.isNull());
}

TEST(ViewerPlateMarking, HintFollowsTheMarkingState)
{
    MarkingState s;
    EXPECT_EQ(hintText(s),
              "Draw to mark plate \u00b7 'New Plate' to track multiple plates \u00b7 \u2190 \u2192 to step");
    s.activeTrackID = QUuid::createUuid();
    EXPECT_EQ(hintText(s), "Draw rect to add keyframe \u00b7 S to Stamp KF \u00b7 \u2190 \u2192 to step");
    s.wantsNewPlate = true;
    EXPECT_EQ(hintText(s), "Draw to create new plate \u00b7 \u2190 \u2192 to step frames");
}

TEST(ViewerPlateMarking, MarkersShowOnTheirFrameAndClampTheirEdits)
{
    // Visibility: strictly less than half a frame.
    struct Vis {
        double keyframe, frame;
        float fps;
        bool shown;
    } vis[] = {{10.0, 10.0, 30, true},
               {10.0, 10.0 + 1.0 / 30, 30, false},
               {10.0 + 1.0 / 60, 10.0, 30, false},
               {10.01, 10.0, 29.97f, true},
               {10.4, 10.0, 0, true},
               {10.5, 10.0, 0, false}};
    for (const Vis &v : vis)
        EXPECT_EQ(markerVisible(MediaTime::fromSeconds(v.keyframe, 60000),
                                MediaTime::fromSeconds(v.frame, 60000), v.fps),
                  v.shown)
            << v.keyframe << " " << v.frame;

    const QSizeF fill(1000, 500);
    const std::vector<PlateTrack> tracks{plateTrackOn("Front", {{1, QRectF(0.2, 0.3, 0.3, 0.2)}, {2, {}}})};
    const KeyframeRef ref{tracks[0].id, 0, tracks[0].keyframes[0].time};
    struct Move {
        QSizeF delta;
        QRectF expected;
    } moves[] = {
        {{100, 50}, {0.3, 0.2, 0.3, 0.2}},  // right 0.1, down 0.1 (y up)
        {{2000, 0}, {0.7, 0.3, 0.3, 0.2}},  // past the right edge: x = 1 - width
        {{-2000, 0}, {0.0, 0.3, 0.3, 0.2}}, // past the left edge
        {{0, 2000}, {0.2, 0.0, 0.3, 0.2}},  // down past the bottom
        {{0, -2000}, {0.2, 0.8, 0.3, 0.2}}, // up past the top
    };
    for (const Move &m : moves) {
        const auto out = moveKeyframe(tracks, ref, m.delta, fill);
        ASSERT_TRUE(out);
        expectRectNear((*out)[0].keyframes[0].normalizedRect, m.expected);
    }
    struct Resize {
        QSizeF delta;
        QRectF expected;
    } resizes[] = {
        {{100, 50}, {0.2, 0.2, 0.4, 0.3}},    // the upper left corner stays
        {{-1000, 0}, {0.2, 0.3, 0.01, 0.2}},  // narrower than nothing: 0.01
        {{0, -1000}, {0.2, 2.3, 0.3, 0.005}}, // up past the top: height 0.005, bottom moves up
        {{0, 1000}, {0.2, 0.0, 0.3, 2.2}},    // down past the bottom: y held at 0, height grows
    };
    for (const Resize &c : resizes) {
        const auto out = resizeKeyframe(tracks, ref, c.delta, fill);
        ASSERT_TRUE(out);
        expectRectNear((*out)[0].keyframes[0].normalizedRect, c.expected);
    }
    // The box while dragging: moved, or grown about its centre to at least 20 × 14.
    EXPECT_EQ(markerBox(QRectF(0, 0, 40, 40), true, false, {10, 5}), QRectF(10, 5, 40, 40));
    EXPECT_EQ(markerBox(QRectF(0, 0, 40, 40), false, true, {-100, -100}), QRectF(10, 13, 20, 14));
}

// A marker keeps the track and keyframe it drew; once the list changed under it (another keyframe
// in its place, the track gone) its edit is ignored instead of landing on another keyframe.
TEST(ViewerPlateMarking, StaleMarkersChangeNothing)
{
    const std::vector<PlateTrack> tracks{
        plateTrackOn("Front", {{1, QRectF(0.1, 0.1, 0.2, 0.2)}, {2, QRectF()}}),
        plateTrackOn("Rear", {{1, QRectF()}})};
    const KeyframeRef good{tracks[0].id, 1, tracks[0].keyframes[1].time};
    struct Stale {
        const char *what;
        KeyframeRef ref;
    } stale[] = {
        {"track gone", {QUuid::createUuid(), 0, tracks[0].keyframes[0].time}},
        {"index past the end", {tracks[0].id, 2, tracks[0].keyframes[1].time}},
        {"another keyframe at the index", {tracks[0].id, 0, tracks[0].keyframes[1].time}},
        {"negative index", {tracks[0].id, -1, tracks[0].keyframes[1].time}},
    };
    for (const Stale &s : stale) {
        EXPECT_FALSE(moveKeyframe(tracks, s.ref, {10, 10}, {100, 100})) << s.what;
        EXPECT_FALSE(resizeKeyframe(tracks, s.ref, {10, 10}, {100, 100})) << s.what;
        EXPECT_FALSE(deleteKeyframe(tracks, s.ref, std::nullopt)) << s.what;
    }
    EXPECT_TRUE(moveKeyframe(tracks, good, {10, 10}, {100, 100}));

    // Deleting: one of two keeps the track; the last one removes it, and the selection only when
    // it was this track.
    auto d = deleteKeyframe(tracks, good, tracks[0].id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tracks[0].keyframes.size(), 1u);
    EXPECT_EQ(d->activeTrackID, tracks[0].id);
    const KeyframeRef rear{tracks[1].id, 0, tracks[1].keyframes[0].time};
    d = deleteKeyframe(tracks, rear, tracks[1].id);
    EXPECT_EQ(d->tracks.size(), 1u);
    EXPECT_FALSE(d->activeTrackID);
    d = deleteKeyframe(tracks, rear, tracks[0].id);
    EXPECT_EQ(d->activeTrackID, tracks[0].id);
}

TEST(ViewerPlateMarking, ToolbarNumbersColoursAndCounts)
{
    // [Front, Rear, Front]: Front shows #1 red and #3 orange, Rear #2 cyan; a seventh is red.
    std::vector<PlateTrack> tracks{plateTrackOn("Front", {{5, {}}, {1, {}}, {3, {}}}),
                                   plateTrackOn("Rear", {}), plateTrackOn("Front", {{2, {}}})};
    tracks[2].shape = BlurShape::ellipse;
    MarkingState s;
    Toolbar front = toolbar(tracks, "Front", s);
    ASSERT_EQ(front.tracks.size(), 2u);
    EXPECT_EQ(front.tracks[0].number, "#1");
    EXPECT_EQ(front.tracks[0].color, systemcolors::red());
    EXPECT_EQ(front.tracks[0].keyframes, "(3 kf)");
    EXPECT_EQ(front.tracks[1].number, "#3");
    EXPECT_EQ(front.tracks[1].color, systemcolors::orange());
    EXPECT_EQ(front.tracks[1].shapeSymbol, "oval.portrait");
    EXPECT_EQ(front.tracks[0].shapeSymbol, "rectangle");
    EXPECT_EQ(toolbar(tracks, "Rear", s).tracks[0].color, systemcolors::cyan());
    EXPECT_EQ(trackColor(6), systemcolors::red());
    EXPECT_EQ(front.counts, "2 plates, 4 keyframes");
    EXPECT_FALSE(front.stampEnabled);
    EXPECT_FALSE(front.deleteShown);
    EXPECT_FALSE(front.firstLastEnabled);

    struct Counts {
        long long n, k;
        const char *text;
    } counts[] = {
        {0, 0, "0 plates, 0 keyframes"}, {1, 1, "1 plate, 1 keyframe"}, {2, 5, "2 plates, 5 keyframes"}};
    for (const Counts &c : counts)
        EXPECT_EQ(countsText(c.n, c.k), c.text);

    // The active track of another camera: nothing tinted here, yet First, Last, Stamp and delete
    // act on it. Keyframes out of time order: First is the earliest, Last the latest.
    s.activeTrackID = tracks[0].id;
    const Toolbar rear = toolbar(tracks, "Rear", s);
    EXPECT_FALSE(rear.tracks[0].active);
    EXPECT_TRUE(rear.stampEnabled);
    EXPECT_TRUE(rear.deleteShown);
    ASSERT_TRUE(rear.firstTime && rear.lastTime);
    EXPECT_DOUBLE_EQ(rear.firstTime->seconds(), 1.0);
    EXPECT_DOUBLE_EQ(rear.lastTime->seconds(), 5.0);
    EXPECT_TRUE(toolbar(tracks, "Front", s).tracks[0].active);
    // An active track without keyframes: First and Last off, Stamp on.
    s.activeTrackID = tracks[1].id;
    const Toolbar empty = toolbar(tracks, "Rear", s);
    EXPECT_FALSE(empty.firstLastEnabled);
    EXPECT_TRUE(empty.stampEnabled);
    // A selection that no longer exists counts as none.
    s.activeTrackID = QUuid::createUuid();
    EXPECT_FALSE(toolbar(tracks, "Front", s).deleteShown);
    EXPECT_EQ(toolbar(tracks, "Left Pillar", s).counts, "0 plates, 0 keyframes");
}

// A narrow tile wraps the bar's items into as few rows as fit, the widest row as narrow as can be.
TEST(ViewerPlateMarking, ToolbarRowsAreFewAndEven)
{
    struct Case {
        const char *what;
        std::vector<int> widths;
        int inner;
        std::vector<int> rows;
    } cases[] = {
        {"all on one row", {19, 19, 19, 19, 19, 19}, 150, {6}},
        {"six that need two rows go three and three", {19, 19, 19, 19, 19, 19}, 116, {3, 3}},
        {"eight go four and four", {19, 19, 19, 19, 19, 19, 19, 19}, 116, {4, 4}},
        {"seven go four and three", {19, 19, 19, 19, 19, 19, 19}, 116, {4, 3}},
        {"three rows", {19, 19, 19, 19, 19, 19, 19}, 50, {2, 2, 2, 1}},
        {"an item wider than the row has one of its own", {19, 200, 19}, 116, {1, 1, 1}},
        {"wide items keep the fewest rows", {60, 19, 19, 60, 19}, 116, {3, 2}},
        {"the narrowest widest row, not the even count", {20, 42, 20, 20, 20}, 117, {2, 3}},
        {"no items", {}, 116, {}},
    };
    for (const Case &c : cases) {
        const std::vector<int> rows = wrapRows(c.widths, c.inner, 4);
        EXPECT_EQ(rows, c.rows) << c.what;
        // Every row fits, unless it is a single item.
        size_t next = 0;
        for (const int count : rows) {
            int used = 0;
            for (int i = 0; i < count; ++i)
                used += (i > 0 ? 4 : 0) + c.widths[next++];
            EXPECT_TRUE(count == 1 || used <= c.inner) << c.what;
        }
        EXPECT_EQ(next, c.widths.size()) << c.what;
    }
}

// The bar stands centred with its middle 46 points down, or at the nearest height that leaves
// the tile's marks visible, giving up the least important ones first.
TEST(ViewerPlateMarking, ToolbarPlaceLeavesTheTilesMarksVisible)
{
    const QSizeF tile(140, 78);
    const QRectF name(30, 55, 80, 21), count(4, 4, 22, 17), tick(118, 6, 16, 16);
    struct Case {
        const char *what;
        QSizeF tile;
        QSizeF bar;
        std::vector<QRectF> keep;
        QPointF at;
    } cases[] = {
        {"nothing in the way", QSizeF(900, 500), QSizeF(300, 26), {}, QPointF(300, 33)},
        {"a tall bar keeps 4 points from the top", tile, QSizeF(73, 90), {}, QPointF(34, 4)},
        {"two rows move up, off the name, between the badges",
         tile,
         QSizeF(73, 48),
         {name, count, tick},
         QPointF(34, 5)},
        {"one row fits under the badges and over the name",
         QSizeF(190, 107),
         QSizeF(142, 25),
         {QRectF(50, 84, 90, 21), count, QRectF(168, 6, 16, 16)},
         QPointF(24, 34)},
        {"a wide bar covers the count rather than the name",
         tile,
         QSizeF(124, 48),
         {name, count, tick},
         QPointF(8, 5)},
        {"nothing clears the name: as near the preferred height as the tile lets it",
         tile,
         QSizeF(124, 72),
         {name, count},
         QPointF(8, 6)},
    };
    for (const Case &c : cases) {
        const QPointF at = toolbarPlace(c.tile, c.bar, c.keep);
        EXPECT_EQ(at, c.at) << c.what;
    }
}

TEST(ViewerPlateMarking, PreviewDrawsTheActiveCamerasTracksAtTheNearestFrame)
{
    const QRectF picture(0, 0, 1600, 900);
    const QSizeF video(1920, 1080);
    const std::vector<PlateTrack> tracks{
        plateTrackOn("Front", {{1.0, QRectF(0, 0, 0.1, 0.1)}, {2.0, QRectF(0.9, 0, 0.1, 0.1)}}),
        plateTrackOn("Rear", {{1.0, QRectF(0, 0, 0.5, 0.5)}})};
    // 10 fps: 1.04 s is 0.4 frame past 1.0 -> the frame at 1.0; 1.06 s -> the frame at 1.1.
    auto at = [&](double s) {
        return previewShapes(tracks, "Front", MediaTime::fromSeconds(s, 600), 10, picture, video);
    };
    ASSERT_EQ(at(1.04).size(), 1u);
    EXPECT_NEAR(at(1.04)[0].rect.x(), 0, 1e-6);
    EXPECT_NEAR(at(1.06)[0].rect.x(), 0.09 * 1600, 1e-6);
    EXPECT_TRUE(at(2.5).empty());
    // Only the active camera's tracks.
    const auto rear = previewShapes(tracks, "Rear", MediaTime::fromSeconds(1, 600), 10, picture, video);
    ASSERT_EQ(rear.size(), 1u);
    EXPECT_EQ(rear[0].rect, QRectF(0, 450, 800, 450));
}

// The preview's frame grid at odd rates, and a lone keyframe's reach.
TEST(ViewerPlateMarking, PreviewFrameTimeAtOddRatesAndALoneKeyframesReach)
{
    const QRectF picture(0, 0, 1600, 900);
    const QSizeF video(1920, 1080);
    struct Case {
        const char *name;
        float fps;
        double keyframe; // seconds, the track's only keyframe (or the first of two)
        double playhead;
        bool shown;
    } cases[] = {
        // A rate of 0 counts whole seconds: 1.4 s is the frame at 1 s, 1.6 s the one at 2 s.
        {"rate 0 rounds down", 0.0f, 0.5, 1.4, true},
        {"rate 0 rounds up", 0.0f, 2.5, 1.6, true},
        {"rate 0 too far", 0.0f, 2.5, 1.4, false},
        // A lone keyframe shows within 0.5 s of the frame time.
        {"lone keyframe within reach", 10.0f, 3.0, 3.5, true},
        {"lone keyframe out of reach", 10.0f, 3.0, 3.6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PlateTrack> tracks{
            plateTrackOn("Front", {{c.keyframe, QRectF(0.1, 0.1, 0.2, 0.2)}})};
        const auto shapes =
            previewShapes(tracks, "Front", MediaTime::fromSeconds(c.playhead, 600), c.fps, picture, video);
        EXPECT_EQ(shapes.size(), c.shown ? 1u : 0u);
    }
    // 29.97 counts 30 frames a second: 1.4 frames past 1.0 s is the frame at 1 + 1/30 s, a
    // thirtieth of the way from x 0 to x 0.9.
    const std::vector<PlateTrack> moving{
        plateTrackOn("Front", {{1.0, QRectF(0, 0, 0.1, 0.1)}, {2.0, QRectF(0.9, 0, 0.1, 0.1)}})};
    const auto shapes =
        previewShapes(moving, "Front", MediaTime::fromSeconds(1.0 + 1.4 / 30, 6000), 29.97f, picture, video);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_NEAR(shapes[0].rect.x(), 0.9 / 30 * 1600, 1e-6);
}

} // namespace viewer_plate_marking_test
