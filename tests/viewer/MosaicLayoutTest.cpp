// Where each camera goes in a mosaic export.

#include "viewer/export/MosaicLayout.h"

#include <gtest/gtest.h>

namespace mosaic_layout_test
{
namespace
{
// The six camera names the cases use: tiles are compared by these strings, so each must match the
// label the layout gives that camera.
const QString LP = QStringLiteral("Left Pillar");
const QString F = QStringLiteral("Front");
const QString RP = QStringLiteral("Right Pillar");
const QString LR = QStringLiteral("Left Repeater");
const QString R = QStringLiteral("Rear");
const QString RR = QStringLiteral("Right Repeater");

// The tiles as "label@x,y,w,h".
QStringList describe(const std::vector<mosaiclayout::Tile> &tiles)
{
    // One string per tile, kept in the tiles' order, so comparing lists checks order and geometry
    // at once; a tile at 640,0 of 640×540 reads "Front@640,0,640,540".
    QStringList out;
    for (const auto &t : tiles)
        out << QStringLiteral("%1@%2,%3,%4,%5")
                   .arg(t.cameraLabel)
                   .arg(t.cell.x())
                   .arg(t.cell.y())
                   .arg(t.cell.width())
                   .arg(t.cell.height());
    return out;
}
} // namespace

// Table-driven: each case gives the mode, the cameras in the order they are passed, the output
// size, and the tiles expected in the order tiles() returns them.
TEST(MosaicLayout, TilesTable)
{
    struct Case {
        const char *name;
        ExportCameraMode mode;
        QStringList cameras;
        QSize output;
        QStringList expected;
    };
    // At 1920×1080 a 3 × 2 grid gives 640×540 cells (1920 / 3, 1080 / 2) and a 2 × 2 grid gives
    // 960×540.
    const QSize hd(1920, 1080);
    // Worked numbers: in front focus of six the row's five cells are 1920 / 5 = 384 wide and 1080
    // − 816 = 264 high; with three, the row is 1080 / 3 = 360 high and two cells of 960; at
    // 1000×562 the widths 334 + 332 + 334 and heights 282 + 280 are all even and still add up to
    // the frame.
    const std::vector<Case> cases = {
        {"six cameras: 3 x 2 in the car's places",
         ExportCameraMode::all,
         {F, R, LR, RR, LP, RP},
         hd,
         {"Left Pillar@0,0,640,540", "Front@640,0,640,540", "Right Pillar@1280,0,640,540",
          "Left Repeater@0,540,640,540", "Rear@640,540,640,540", "Right Repeater@1280,540,640,540"}},
        {"five cameras keep their places",
         ExportCameraMode::all,
         {F, R, LR, RR, LP},
         hd,
         {"Left Pillar@0,0,640,540", "Front@640,0,640,540", "Left Repeater@0,540,640,540",
          "Rear@640,540,640,540", "Right Repeater@1280,540,640,540"}},
        {"four cameras: 2 x 2, front and rear above, the repeaters on their sides below",
         ExportCameraMode::all,
         {RR, LR, R, F},
         hd,
         {"Front@0,0,960,540", "Rear@960,0,960,540", "Left Repeater@0,540,960,540",
          "Right Repeater@960,540,960,540"}},
        {"two cameras side by side",
         ExportCameraMode::all,
         {R, F},
         hd,
         {"Front@0,0,960,1080", "Rear@960,0,960,1080"}},
        {"one camera fills the picture", ExportCameraMode::all, {R}, QSize(1280, 720), {"Rear@0,0,1280,720"}},
        {"three cameras: the grid with the largest pictures",
         ExportCameraMode::all,
         {F, R, LP},
         hd,
         {"Left Pillar@0,0,960,540", "Front@960,0,960,540", "Rear@0,540,960,540"}},
        {"front focus: the front across the top, the others below as the car sees them",
         ExportCameraMode::frontFocus,
         {F, R, LR, RR, LP, RP},
         hd,
         {"Front@0,0,1920,816", "Left Pillar@0,816,384,264", "Left Repeater@384,816,384,264",
          "Rear@768,816,384,264", "Right Repeater@1152,816,384,264", "Right Pillar@1536,816,384,264"}},
        {"front focus of three: the row is at most a third of the height",
         ExportCameraMode::frontFocus,
         {F, LR, RR},
         hd,
         {"Front@0,0,1920,720", "Left Repeater@0,720,960,360", "Right Repeater@960,720,960,360"}},
        {"front focus without a front camera is the grid",
         ExportCameraMode::frontFocus,
         {R, LR, RR, LP},
         hd,
         {"Left Pillar@0,0,960,540", "Left Repeater@960,0,960,540", "Rear@0,540,960,540",
          "Right Repeater@960,540,960,540"}},
        {"chosen cameras in the chosen order",
         ExportCameraMode::chosen,
         {R, F},
         QSize(1280, 720),
         {"Rear@0,0,640,720", "Front@640,0,640,720"}},
        {"chosen six in the chosen order, row by row",
         ExportCameraMode::chosen,
         {R, F, RR, LR, RP, LP},
         hd,
         {"Rear@0,0,640,540", "Front@640,0,640,540", "Right Repeater@1280,0,640,540",
          "Left Repeater@0,540,640,540", "Right Pillar@640,540,640,540", "Left Pillar@1280,540,640,540"}},
        {"odd shares stay even",
         ExportCameraMode::all,
         {F, R, LR, RR, LP, RP},
         QSize(1000, 562),
         {"Left Pillar@0,0,334,282", "Front@334,0,332,282", "Right Pillar@666,0,334,282",
          "Left Repeater@0,282,334,280", "Rear@334,282,332,280", "Right Repeater@666,282,334,280"}},
    };
    // The case's name is streamed into the failure message so a broken row can be told apart from
    // the others.
    for (const Case &c : cases)
        EXPECT_EQ(describe(mosaiclayout::tiles(c.mode, c.cameras, c.output)), c.expected) << c.name;
}

// Checks pictureRect against exact rectangles, then checks the rules each non-empty result must
// keep: inside its cell, a margin left and right, even geometry, and the source's aspect.
TEST(MosaicLayout, EveryPictureKeepsItsAspectInsideItsCellClearOfTheNeighbours)
{
    struct Case {
        QRect cell;
        QSize source;
        QRect expected;
    };
    // First case: 608 wide leaves 16 on each side of 640, 608 × 3 / 4 = 456 keeps 4:3, and (540 −
    // 456) / 2 = 42 centres it; in the third case the picture fills the cell's full height of 792,
    // at y 0.
    const std::vector<Case> cases = {
        {QRect(0, 0, 640, 540), QSize(1280, 960), QRect(16, 42, 608, 456)},
        {QRect(640, 0, 640, 540), QSize(1448, 938), QRect(656, 72, 608, 394)},
        {QRect(0, 0, 1920, 792), QSize(2896, 1876), QRect(348, 0, 1222, 792)},
        {QRect(0, 720, 960, 360), QSize(1448, 938), QRect(202, 720, 556, 360)},
        {QRect(0, 0, 100, 100), QSize(), QRect()},
    };
    for (const Case &c : cases) {
        const QRect picture = mosaiclayout::pictureRect(c.cell, c.source);
        EXPECT_EQ(picture, c.expected) << c.source.width() << "x" << c.source.height();
        // An empty source gives an empty rectangle; the geometry and aspect checks are skipped for
        // it, since its height would be a zero divisor.
        if (c.source.isEmpty())
            continue;
        EXPECT_TRUE(c.cell.contains(picture));
        // Only the left and right margins are required: the third case's picture touches the
        // cell's top and bottom.
        EXPECT_GE(picture.left() - c.cell.left(), mosaiclayout::kMargin);
        EXPECT_GE(c.cell.right() - picture.right(), mosaiclayout::kMargin);
        // The four remainders add up to zero only if x, y, width and height are all even.
        EXPECT_EQ(picture.x() % 2 + picture.y() % 2 + picture.width() % 2 + picture.height() % 2, 0);
        const double aspect = double(picture.width()) / picture.height();
        // The aspect may drift by up to 1%, since the size is rounded to even pixels.
        EXPECT_NEAR(aspect / (double(c.source.width()) / c.source.height()), 1.0, 0.01);
    }
}

// tiledCameras picks which cameras a mosaic shows, from the export's mode and choice and the
// cameras the event has files of.
TEST(MosaicLayout, TheCamerasAMosaicShows)
{
    struct Case {
        const char *name;
        ExportCameraMode mode;
        QStringList chosen;
        QStringList eventCameras;
        QStringList expected;
    };
    // In all and front focus modes the event's cameras are returned in the canonical order and the
    // choice is ignored (RR chosen, yet F and RR come back); in chosen mode the choice is returned
    // as given.
    const std::vector<Case> cases = {
        {"the event's cameras with files, in the canonical order, whatever order they came in",
         ExportCameraMode::all,
         {},
         {LR, F, R},
         {F, R, LR}},
        {"front focus: the same cameras", ExportCameraMode::frontFocus, {RR}, {RR, F}, {F, RR}},
        {"the user's choice stands, also for a camera the event has no file of",
         ExportCameraMode::chosen,
         {RR, F},
         {F},
         {RR, F}},
    };
    for (const Case &c : cases) {
        // Only mode and chosen are set; the other fields keep their defaults.
        ExportCameras cameras;
        cameras.mode = c.mode;
        cameras.chosen = c.chosen;
        EXPECT_EQ(mosaiclayout::tiledCameras(cameras, c.eventCameras), c.expected) << c.name;
    }
}

TEST(MosaicLayout, SizesTheEncoderTakes)
{
    // Every size offered to the user must pass the check.
    for (const QSize &offered : exportcameras::offeredSizes())
        EXPECT_TRUE(mosaiclayout::isValidSize(offered)) << offered.width();
    // The cases bound it: 4096×2304 and 320×180 pass, an odd width (1921), a width under 320 (318)
    // or over 4096 (4098) fails, so do a 4096 height with a 4096 width, and a zero size.
    const std::pair<QSize, bool> cases[] = {
        {QSize(4096, 2304), true}, {QSize(320, 180), true},    {QSize(1921, 1080), false},
        {QSize(318, 180), false},  {QSize(4098, 1080), false}, {QSize(4096, 4096), false},
        {QSize(0, 0), false},
    };
    for (const auto &[size, valid] : cases)
        EXPECT_EQ(mosaiclayout::isValidSize(size), valid) << size.width() << "x" << size.height();
}

// What a reused picture must have blanked: every pixel of the area that nothing covers, once,
// and no pixel that something covers.
TEST(MosaicLayout, UncoveredTable)
{
    // uncoveredPixels is the expected total area of the returned rectangles.
    struct Case {
        const char *name;
        QRect area;
        std::vector<QRect> covered;
        int uncoveredPixels;
    };
    const QRect cell(1280, 0, 1280, 1080);
    const QRect picture = mosaiclayout::pictureRect(cell, QSize(1280, 960)); // 1248 × 936, centred
    // The strip case: five 640×540 tiles cover 1920 of 1922 columns, so the sixth place (640 ×
    // 540) and a 2 × 1080 strip stay bare; the last case's cover reaches x 0–49 and y 0–99 of the
    // area, so 50 × 100 of it is left.
    const std::vector<Case> cases{
        {"bars around a picture", cell, {picture}, 1280 * 1080 - picture.width() * picture.height()},
        {"nothing covered", cell, {}, 1280 * 1080},
        {"an empty picture covers nothing", cell, {QRect()}, 1280 * 1080},
        {"fully covered", cell, {cell}, 0},
        {"a grid that fills the frame",
         QRect(0, 0, 3840, 2160),
         {QRect(0, 0, 1280, 1080), QRect(1280, 0, 1280, 1080), QRect(2560, 0, 1280, 1080),
          QRect(0, 1080, 1280, 1080), QRect(1280, 1080, 1280, 1080), QRect(2560, 1080, 1280, 1080)},
         0},
        {"a place left black and a strip on the right",
         QRect(0, 0, 1922, 1080),
         {QRect(0, 0, 640, 540), QRect(640, 0, 640, 540), QRect(1280, 0, 640, 540), QRect(0, 540, 640, 540),
          QRect(1280, 540, 640, 540)},
         640 * 540 + 2 * 1080},
        {"covered past the area's edge", QRect(0, 0, 100, 100), {QRect(-50, -50, 100, 300)}, 50 * 100},
    };
    for (const Case &c : cases) {
        const std::vector<QRect> rects = mosaiclayout::uncovered(c.area, c.covered);
        int pixels = 0;
        // Each rectangle must lie inside the area, miss every covered one and miss every later
        // rectangle; with the total area checked below, this proves the bare pixels are each
        // returned once.
        for (size_t i = 0; i < rects.size(); ++i) {
            const QRect &r = rects[i];
            pixels += r.width() * r.height();
            EXPECT_TRUE(c.area.contains(r)) << c.name;
            for (const QRect &k : c.covered)
                EXPECT_FALSE(k.intersects(r)) << c.name;
            // Starting at i + 1 checks each pair of rectangles once.
            for (size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(r.intersects(rects[j])) << c.name;
        }
        EXPECT_EQ(pixels, c.uncoveredPixels) << c.name;
    }
}
} // namespace mosaic_layout_test
