// The segment menu's tree, texts, states and the values its items pass.
#include "TimelineRecorder.h"

#include "ui/timeline/SegmentMenu.h"

#include <gtest/gtest.h>

namespace segment_menu_test
{

using namespace timelinefixture;

namespace
{

// Flattens one menu level into titles, with separators as "---", so a whole level is compared in
// one check.
QStringList titles(const TimelineMenu &menu)
{
    QStringList out;
    for (const auto &item : menu)
        out << (item.separator ? QStringLiteral("---") : item.title);
    return out;
}

// On a miss it records a test failure and returns one shared empty item, so the caller still gets
// a reference and the test goes on.
const TimelineMenuItem &find(const TimelineMenu &menu, const QString &title)
{
    for (const auto &item : menu)
        if (item.title == title)
            return item;
    static TimelineMenuItem none;
    ADD_FAILURE() << title.toStdString();
    return none;
}

TimelineMenu menuAt(TimelineRecorder &r, double x, double W = 600)
{
    // Built from the recorder's inputs and view window at each call, so changes made to r.in
    // between calls are seen.
    const TimelineMapping m(r.in.segments, r.in.duration, r.in.sourceDuration, r.in.zoom, r.state.window);
    // The click is at height 20 and x points across a track W points wide.
    return segmentmenu::build(r.in, r.cb, m, {x, 20}, W);
}

} // namespace

TEST(SegmentMenu, TreeTextsAndStates)
{
    TimelineRecorder r(inputs({segment(0, 30, "Rear", 1.004f), segment(30, 60, "Front", 2.0f)}));
    r.in.availableCameras = {"Left Repeater", "Front", "Rear"};
    // x 100 of 600 lies in the first segment, 0...30 s on Rear at 1.004.
    const TimelineMenu menu = menuAt(r, 100);
    EXPECT_EQ(titles(menu), (QStringList{"Left Repeater", "Front", "Rear", "---", "Speed", "---", "Add Edit",
                                         "Delete Segment", "Remove All Edits"}));
    EXPECT_TRUE(find(menu, "Rear").checked);
    // The segment's current camera is checked and disabled, so it is not offered as a change.
    EXPECT_FALSE(find(menu, "Rear").enabled);
    const TimelineMenuItem &speed = find(menu, "Speed");
    EXPECT_EQ(titles(speed.children),
              (QStringList{"0.25x", "0.5x", "0.75x", "Normal", "1.5x", "2x", "3x", "4x", "8x", "10x", "12x",
                           "16x", "---", QString::fromUtf8("Set All Segments to\u2026"),
                           QString::fromUtf8("Reset All to 1\u00D7")}));
    EXPECT_TRUE(find(speed.children, "Normal").checked); // 1.004 is within 0.01 of 1
    EXPECT_FALSE(find(speed.children, "Normal").enabled);
    const TimelineMenuItem &all = find(speed.children, QString::fromUtf8("Set All Segments to\u2026"));
    EXPECT_EQ(titles(all.children), (QStringList{"0.25x", "0.5x", "0.75x", "Normal (1x)", "1.5x", "2x", "3x",
                                                 "4x", "8x", "10x", "12x", "16x"}));
    EXPECT_EQ(find(menu, "Add Edit").shortcut, QStringLiteral("Ctrl+B"));
    EXPECT_EQ(find(menu, "Remove All Edits").shortcut, QStringLiteral("Ctrl+Shift+X"));

    // Each action reports through the recorder's callbacks into r.log, in call order.
    find(menu, "Left Repeater").action();
    find(speed.children, "16x").action();
    find(all.children, "Normal (1x)").action();
    find(speed.children, QString::fromUtf8("Reset All to 1\u00D7")).action();
    find(menu, "Delete Segment").action();
    EXPECT_EQ(r.log, (QStringList{"camera Left Repeater", "speed 16", "all 1", "resetSpeeds", "delete"}));
}

TEST(SegmentMenu, WhichSegmentAndWhenItemsAreOffered)
{
    TimelineRecorder single(inputs({segment(0, 60)}));
    const TimelineMenu one = menuAt(single, 300);
    EXPECT_EQ(titles(one).first(), QStringLiteral("---")); // no cameras: the separator first
    // With one segment there is nothing to delete and no edit to remove, yet a cut can still be
    // added.
    EXPECT_FALSE(find(one, "Delete Segment").enabled);
    EXPECT_FALSE(find(one, "Remove All Edits").enabled);
    EXPECT_TRUE(find(one, "Add Edit").enabled);
    // The reset item is absent here, while the two-segment menu above, with a segment at 2, has
    // it.
    EXPECT_EQ(titles(find(one, "Speed").children).last(), QString::fromUtf8("Set All Segments to\u2026"));

    TimelineRecorder two(inputs({segment(0, 30, "Front"), segment(30, 60, "Rear")}));
    two.in.availableCameras = {"Front", "Rear"};
    EXPECT_TRUE(find(menuAt(two, 300), "Rear").checked); // exactly on the cut: the later segment
    EXPECT_TRUE(find(menuAt(two, 598), "Rear").checked); // the end zone: the last segment
    EXPECT_TRUE(find(menuAt(two, 50), "Front").checked);
    TimelineRecorder none(inputs({}));
    // No segments, no menu at all.
    EXPECT_TRUE(menuAt(none, 50).empty());
}

TEST(SegmentMenu, PlateItemsOfTheActiveCameraOnly)
{
    // A plate track with a camera and a number of empty keyframes, which the item titles count.
    auto plate = [](const QString &camera, int keyframes) {
        PlateTrack t;
        t.id = QUuid::createUuid();
        t.cameraLabel = camera;
        t.keyframes.resize(size_t(keyframes));
        return t;
    };
    TimelineRecorder r(inputs({segment(0, 60)}));
    r.in.activeCameraLabel = QStringLiteral("Front");
    r.in.plateTracks = {plate("Rear", 3), plate("Front", 1)};
    // Only the Front track counts. One track gives a single item that names its keyframe count,
    // singular for 1.
    EXPECT_EQ(titles(menuAt(r, 10)).last(), QStringLiteral("Remove License Plate (1 keyframe)"));
    r.in.plateTracks = {plate("Front", 0)};
    // A count of 0 reads as plural.
    EXPECT_EQ(titles(menuAt(r, 10)).last(), QStringLiteral("Remove License Plate (0 keyframes)"));
    r.in.plateTracks = {plate("Front", 2), plate("Rear", 1), plate("Front", 1)};
    const TimelineMenu menu = menuAt(r, 10);
    const TimelineMenuItem &plates = find(menu, "Remove License Plate");
    // Plates are numbered by their order among the active camera's tracks; the Rear track between
    // them is skipped.
    EXPECT_EQ(titles(plates.children), (QStringList{"Plate 1 (2 keyframes)", "Plate 2 (1 keyframe)", "---",
                                                    "Remove All Plates on This Camera"}));
    // Removing all reports each of the active camera's tracks by id, in list order.
    plates.children.back().action();
    EXPECT_EQ(r.log, (QStringList{"plate " + r.in.plateTracks[0].id.toString(),
                                  "plate " + r.in.plateTracks[2].id.toString()}));
    r.in.activeCameraLabel = QStringLiteral("Left Pillar");
    // A camera with no tracks gets no plate item, so the menu ends with Remove All Edits.
    EXPECT_EQ(titles(menuAt(r, 10)).last(), QStringLiteral("Remove All Edits"));
}

} // namespace segment_menu_test
