// Where a mosaic's tiles and burned-in overlays go: never an overlay over a camera's picture.

#include "viewer/export/MosaicPlan.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPainter>

#include <cmath>

#include <set>

namespace mosaic_plan_test
{
namespace
{
using Element = MosaicPlan::Element;
// The same camera names as the layout test; the plan's tiles are matched to the plain layout's by
// them.
const QString LP = QStringLiteral("Left Pillar");
const QString F = QStringLiteral("Front");
const QString RP = QStringLiteral("Right Pillar");
const QString LR = QStringLiteral("Left Repeater");
const QString R = QStringLiteral("Rear");
const QString RR = QStringLiteral("Right Repeater");

// A named layout to run through every size and overlay combination; an empty sizes map leaves each
// camera to the 4:3 picture assumed by the checks below.
struct Layout {
    const char *name;
    ExportCameraMode mode;
    QStringList cameras;
    std::map<QString, QSize> sizes;
};

// Every side camera at 1448×938 and the front at twice that in each direction, so the pictures
// have an aspect other than 4:3.
std::map<QString, QSize> newerCars()
{
    std::map<QString, QSize> sizes;
    for (const QString &camera : {LP, RP, LR, R, RR})
        sizes[camera] = QSize(1448, 938);
    sizes[F] = QSize(2896, 1876);
    return sizes;
}

// Built once and shared by every iteration of the large test below.
const std::vector<Layout> &layouts()
{
    static const std::vector<Layout> all{
        {"3 x 2", ExportCameraMode::all, {F, R, LR, RR, LP, RP}, {}},
        {"3 x 2 of the newer cars", ExportCameraMode::all, {F, R, LR, RR, LP, RP}, newerCars()},
        {"five in their places", ExportCameraMode::all, {F, R, LR, RR, LP}, {}},
        {"2 x 2", ExportCameraMode::all, {F, R, LR, RR}, {}},
        {"three", ExportCameraMode::all, {F, R, LP}, {}},
        {"two", ExportCameraMode::all, {F, R}, {}},
        {"one", ExportCameraMode::all, {R}, {}},
        {"front focus", ExportCameraMode::frontFocus, {F, R, LR, RR, LP, RP}, {}},
        {"front focus of the newer cars", ExportCameraMode::frontFocus, {F, R, LR, RR, LP, RP}, newerCars()},
        {"front focus of three", ExportCameraMode::frontFocus, {F, LR, RR}, {}},
        {"front focus without a front camera", ExportCameraMode::frontFocus, {R, LR, RR, LP}, {}},
        {"chosen two", ExportCameraMode::chosen, {R, F}, {}},
        {"chosen six", ExportCameraMode::chosen, {R, F, RR, LR, RP, LP}, {}},
    };
    return all;
}

// Every combination of the overlays (the telemetry bar and the heads-up display exclusive, as
// the renderer draws them), with and without the Autopilot cell and the map's address.
std::vector<MosaicPlan::Switches> everyCombination()
{
    // Ten bits give 1024 candidates; 256 have both the bar and the heads-up display, 256 have the
    // address bit without a map, 64 have both, so 576 combinations remain.
    std::vector<MosaicPlan::Switches> out;
    for (int bits = 0; bits < (1 << 10); ++bits) {
        MosaicPlan::Switches s;
        s.energyBar = bits & 1;
        s.timestamp = bits & 2;
        s.zBounce = bits & 4;
        s.telemetryBar = bits & 8;
        s.headsUpDisplay = bits & 16;
        s.gMeter = bits & 32;
        s.map = bits & 64;
        // The address is on only with the map; the skip below drops the address bit without a map,
        // so no combination is a duplicate of another.
        s.mapAddress = s.map && (bits & 128);
        s.badge = bits & 256;
        // Each combination has the same 300×100 badge size as the badge image drawn in the other
        // test.
        s.badgeSize = QSize(300, 100);
        // The Autopilot cell has no Element of its own: it can change the plan but adds no piece,
        // and elementsOf leaves it out.
        s.autopilotCell = bits & 512;
        if ((s.telemetryBar && s.headsUpDisplay) || (!s.map && (bits & 128)))
            continue;
        out.push_back(s);
    }
    return out;
}

// The set of pieces a plan must contain for these switches; the big test requires exactly these,
// one piece each.
std::set<Element> elementsOf(const MosaicPlan::Switches &s)
{
    std::set<Element> out;
    // The map gives two separate pieces, the panel and its address, and the address comes only
    // with the map.
    const std::pair<bool, Element> all[] = {
        {s.energyBar, Element::energyBar},
        {s.timestamp, Element::timestamp},
        {s.zBounce, Element::zBounce},
        {s.telemetryBar, Element::telemetryBar},
        {s.headsUpDisplay, Element::headsUpDisplay},
        {s.gMeter, Element::gMeter},
        {s.mapAddress, Element::mapAddress},
        {s.map, Element::mapPanel},
        {s.badge, Element::badge},
    };
    for (const auto &[on, element] : all)
        if (on)
            out.insert(element);
    return out;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

// Every layout at every offered size (and the smallest, an odd share and a portrait one) with
// every combination of overlays: each overlay has its place inside the band at the bottom of
// the picture, wholly, apart from the others, and no place reaches a tile's cell, which holds
// its picture and its name; every camera keeps its tile above the band, and without overlays
// the tiles are the plain layout's.
TEST(MosaicPlan, NoOverlayReachesATileInAnyLayoutWithAnyOverlays)
{
    // Beside the offered sizes: the smallest valid one, a size whose shares are odd, and a
    // portrait frame.
    std::vector<QSize> outputs = exportcameras::offeredSizes();
    outputs.insert(outputs.end(), {QSize(320, 180), QSize(1000, 562), QSize(1080, 1920)});
    const std::vector<MosaicPlan::Switches> combinations = everyCombination();
    // 13 layouts × every output × 576 combinations; ASSERT stops the test at the first broken
    // plan.
    for (const Layout &layout : layouts())
        for (const QSize output : outputs)
            for (const MosaicPlan::Switches &s : combinations) {
                const MosaicPlan plan =
                    MosaicPlan::make(layout.mode, layout.cameras, output, layout.sizes, s);
                const std::set<Element> expected = elementsOf(s);
                // Builds the failure message only when an assertion fails and streams it: the
                // layout, the size and the numbers of the elements that are on.
                const auto where = [&] {
                    QStringList on;
                    for (const Element e : expected)
                        on << QString::number(int(e));
                    return QStringLiteral("%1 at %2x%3 with %4")
                        .arg(QString::fromLatin1(layout.name))
                        .arg(output.width())
                        .arg(output.height())
                        .arg(on.join(QLatin1Char(',')))
                        .toStdString();
                };
                const QRect frame(QPoint(0, 0), output);
                QStringList labels, plainLabels;
                for (const mosaiclayout::Tile &t : plan.tiles)
                    labels << t.cameraLabel;
                // The layout without overlays, for the same sizes, which the plan's tiles must
                // follow in their camera order.
                const auto plain = mosaiclayout::tiles(layout.mode, layout.cameras, output, layout.sizes);
                for (const mosaiclayout::Tile &t : plain)
                    plainLabels << t.cameraLabel;
                ASSERT_EQ(labels, plainLabels) << where();
                // Without overlays there is no band, no piece, and the tiles are exactly the plain
                // layout's.
                if (expected.empty()) {
                    ASSERT_TRUE(plan.band.isEmpty()) << where();
                    ASSERT_EQ(plan.tiles, plain) << where();
                    ASSERT_TRUE(plan.pieces.empty()) << where();
                    continue;
                }
                // The band spans the whole width and ends at the frame's bottom edge.
                ASSERT_EQ(plan.band,
                          QRect(0, output.height() - plan.band.height(), output.width(), plan.band.height()))
                    << where();
                ASSERT_EQ(plan.band.height() % 2, 0) << where();
                // At most a sixth of the height, with two pixels of slack for rounding to even: at
                // 1080, no more than 182.
                ASSERT_LE(plan.band.height(), output.height() / 6 + 2) << where();
                std::set<Element> placed;
                for (size_t i = 0; i < plan.pieces.size(); ++i) {
                    const MosaicPlan::Piece &piece = plan.pieces[i];
                    const QRect clip = piece.placement.clip;
                    placed.insert(piece.element);
                    // Each clip is non-empty, inside the frame and inside the band, and contains
                    // the piece's own area, so what the piece draws is not cut.
                    ASSERT_FALSE(clip.isEmpty()) << where() << " " << int(piece.element);
                    ASSERT_TRUE(frame.contains(clip)) << where() << " " << describe(clip).toStdString();
                    ASSERT_TRUE(plan.band.contains(clip)) << where() << " " << describe(clip).toStdString();
                    ASSERT_TRUE(QRectF(clip).contains(piece.area))
                        << where() << " element " << int(piece.element) << " is cut";
                    for (const mosaiclayout::Tile &tile : plan.tiles) {
                        // The picture is computed from the camera's size in the layout, or from
                        // 4:3 when the map has none.
                        const QRect picture =
                            mosaiclayout::pictureRect(tile.cell, layout.sizes.count(tile.cameraLabel)
                                                                     ? layout.sizes.at(tile.cameraLabel)
                                                                     : QSize(4, 3));
                        // The cell check is the stricter one, the picture lying inside its cell;
                        // separate asserts name which was reached.
                        ASSERT_FALSE(clip.intersects(picture)) << where() << " " << int(piece.element)
                                                               << " over " << tile.cameraLabel.toStdString();
                        ASSERT_FALSE(clip.intersects(tile.cell)) << where() << " " << int(piece.element)
                                                                 << " in " << tile.cameraLabel.toStdString();
                    }
                    // Each pair of clips is checked once for overlap.
                    for (size_t j = i + 1; j < plan.pieces.size(); ++j)
                        ASSERT_FALSE(clip.intersects(plan.pieces[j].placement.clip))
                            << where() << " " << int(piece.element) << " and " << int(plan.pieces[j].element);
                }
                // Equal sets and equal counts together mean each expected element is placed
                // exactly once.
                ASSERT_EQ(placed, expected) << where();
                ASSERT_EQ(plan.pieces.size(), expected.size()) << where();
                // Each tile stays in the frame and above the band.
                for (const mosaiclayout::Tile &tile : plan.tiles) {
                    ASSERT_TRUE(frame.contains(tile.cell)) << where();
                    ASSERT_FALSE(tile.cell.intersects(plan.band)) << where();
                }
            }
}

// A tile's name stays inside its cell: moved in where it would stand past an edge, cut where
// the cell is smaller; even, so its 4:2:0 samples are its own.
TEST(MosaicPlan, ALabelStaysInsideItsTilesCell)
{
    // Each case is the wanted top-left corner, the label's size and the rectangle labelRect must
    // return.
    struct Case {
        const char *name;
        QPoint wanted;
        QSize label;
        QRect expected;
    };
    // The cell covers x 640–1279 and y 540–1079.
    const QRect cell(640, 540, 640, 540);
    // Past the edges: 1200 + 120 > 1280 moves x to 1280 − 120 = 1160, and 1060 + 40 > 1080 moves y
    // to 1040; odd 661,1001 goes down to 660,1000; a 700-wide label is cut to 640 at the cell's
    // left, a 600-high one to 540 at its top.
    const std::vector<Case> cases{
        {"where it was wanted", QPoint(660, 1000), QSize(120, 40), QRect(660, 1000, 120, 40)},
        {"odd places move to even ones", QPoint(661, 1001), QSize(120, 40), QRect(660, 1000, 120, 40)},
        {"past the right and bottom edges", QPoint(1200, 1060), QSize(120, 40), QRect(1160, 1040, 120, 40)},
        {"before the left and top edges", QPoint(600, 500), QSize(120, 40), QRect(640, 540, 120, 40)},
        {"wider than the cell", QPoint(700, 600), QSize(700, 40), QRect(640, 600, 640, 40)},
        {"taller than the cell", QPoint(700, 600), QSize(100, 600), QRect(700, 540, 100, 540)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mosaiclayout::labelRect(cell, c.wanted, c.label), c.expected) << c.name;
        EXPECT_TRUE(cell.contains(mosaiclayout::labelRect(cell, c.wanted, c.label))) << c.name;
    }
}

namespace
{
// 41 samples, from 0 to 4 seconds in steps of 0.1, all at the extremes: high speed, steering hard
// over, full throttle with the brake, both blinkers, reverse, self-driving, so every indicator is
// drawn at its widest.
std::vector<TelemetryEntry> swaying()
{
    std::vector<TelemetryEntry> entries;
    for (int i = 0; i <= 40; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i * 0.1);
        s.speedKMH = 188;
        s.steeringAngle = -270;
        s.acceleratorPosition = 100;
        s.brakeApplied = true;
        s.blinkerLeft = s.blinkerRight = true;
        s.gearState = TelemetrySample::GearState::reverse;
        s.autopilotState = TelemetrySample::AutopilotState::selfDriving;
        // Hard to the side and forward, and bouncing: the dots at their meters' edges.
        s.accelX = float(20);
        s.accelY = float(20);
        s.accelZ = float(0);
        // Each entry pairs the sample's time in seconds with the sample.
        entries.push_back({s.time.seconds(), s});
    }
    return entries;
}

// Every overlay with the widest content it can show: a timestamp of the US format in a replay
// (the pill under it), two long address lines, a wide badge.
ExportOverlayInputs everything()
{
    ExportOverlayInputs in;
    in.telemetryEntries = swaying();
    // A front-camera replay segment starting at the source's zero; its end and sourceDuration are
    // the same MediaTime(4, 1).
    EditSegment replay;
    replay.id = QUuid::createUuid();
    replay.cameraLabel = F;
    replay.endTime = MediaTime(4, 1);
    replay.replaySourceStart = MediaTime::zero();
    in.segments = {replay};
    in.sourceDuration = MediaTime(4, 1);
    in.hasAutopilotTier = true;
    in.burnTelemetryBar = in.burnGMeter = in.burnZBounce = in.burnEnergyBar = true;
    MapEntry map;
    // An opaque map square, so drawnBox sees every one of its pixels.
    map.image = QImage(220, 220, QImage::Format_ARGB32_Premultiplied);
    map.image.fill(QColor(90, 120, 160));
    map.address = QStringLiteral("Großer Stern Kreisverkehrstraße 1234\nCharlottenburg-Wilmersdorf, Berlin");
    map.attribution = QStringLiteral("© OpenStreetMap contributors");
    in.mapEntries = {map};
    in.burnTimestamp = true;
    in.timestampFormat = TimestampFormat::us;
    in.eventStart =
        double(QDateTime(QDate(2024, 12, 24), QTime(12, 59, 58)).toSecsSinceEpoch()); // a two-digit hour
    in.burnPromoBadge = true;
    // White and opaque, the same 300×100 as the badge size in everyCombination.
    in.badgeImage = QImage(300, 100, QImage::Format_ARGB32_Premultiplied);
    in.badgeImage.fill(Qt::white);
    return in;
}

// The bounding box of the pixels that are not transparent.
QRect drawnBox(const QImage &image)
{
    // Unions a one-pixel rectangle for each pixel with non-zero alpha; the result stays empty when
    // nothing was drawn.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]))
                box |= QRect(x, y, 1, 1);
    }
    return box;
}
} // namespace

// Each overlay drawn by the export's renderer on its own canvas, as wide as it draws with the
// longest texts, lies inside its place: moved there, nothing of it is cut off; and drawn through
// its layers onto the mosaic's frame, it lights pixels there and nowhere else. With the heads-up
// display instead of the bar too.
TEST(MosaicPlan, EveryOverlayDrawsWhollyInsideItsPlace)
{
    // Both with the telemetry bar and with the heads-up display; burnTelemetryBar stays set, so
    // the plan must place only one of them.
    for (const bool hud : {false, true}) {
        ExportOverlayInputs in = everything();
        in.burnHUD = hud;
        for (const QSize output : {QSize(1920, 1080), QSize(1280, 720), QSize(3840, 2160)}) {
            SCOPED_TRACE(std::to_string(output.width()) + (hud ? " with the heads-up display" : ""));
            const MosaicPlan plan = MosaicPlan::make(ExportCameraMode::all, {F, R, LR, RR, LP, RP}, output,
                                                     {}, MosaicPlan::Switches::of(in));
            // One piece each for the energy bar, timestamp, bounce meter, bar or heads-up display,
            // G meter, map panel, map address and badge.
            ASSERT_EQ(plan.pieces.size(), 8u);
            for (const MosaicPlan::Piece &piece : plan.pieces) {
                SCOPED_TRACE(int(piece.element));
                // Inputs holding only this element, so the canvas and the frame show this piece's
                // pixels alone.
                const ExportOverlayInputs alone = MosaicPlan::inputsFor(in, piece.element);
                const QSize canvasSize = piece.placement.canvas.toSize();
                QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
                canvas.fill(Qt::transparent);
                ExportOverlayRenderer renderer(alone);
                SmoothedG g{1, 1, 1};
                {
                    QPainter painter(&canvas);
                    renderer.drawExportOverlays(painter, piece.placement.canvas.width(),
                                                piece.placement.canvas.height(), 1.0, g);
                }
                const QRect drawn = drawnBox(canvas);
                ASSERT_FALSE(drawn.isEmpty());
                // Moved by the placement's offset into frame coordinates; toAlignedRect rounds
                // outward, so no lit pixel is lost.
                const QRect moved = QRectF(drawn).translated(piece.placement.offset).toAlignedRect();
                // The map panel draws its address lines under its square: a piece of their own.
                QRect own = moved;
                // The panel keeps its rows down to the last one of its area and the address its
                // rows from its area's top, so each is checked against its own clip.
                if (piece.element == Element::mapPanel)
                    own = moved.intersected(
                        QRect(QPoint(moved.left(), moved.top()),
                              QPoint(moved.right(), int(std::ceil(piece.area.bottom())) - 1)));
                else if (piece.element == Element::mapAddress)
                    own = moved.intersected(QRect(QPoint(moved.left(), int(piece.area.top())),
                                                  QPoint(moved.right(), moved.bottom())));
                EXPECT_FALSE(own.isEmpty());
                EXPECT_TRUE(piece.placement.clip.contains(own))
                    << describe(own).toStdString() << " in " << describe(piece.placement.clip).toStdString();

                // The second check draws through the layers onto a transparent frame of the full
                // output size: every lit pixel must lie within the clip.
                QImage frame(output, QImage::Format_ARGB32_Premultiplied);
                frame.fill(Qt::transparent);
                ExportOverlayLayers layers(alone, output, piece.placement);
                layers.draw(frame, 1.0, SmoothedG{1, 1, 1});
                const QRect lit = drawnBox(frame);
                EXPECT_FALSE(lit.isEmpty());
                EXPECT_TRUE(piece.placement.clip.contains(lit))
                    << describe(lit).toStdString() << " in " << describe(piece.placement.clip).toStdString();
            }
        }
    }
}
} // namespace mosaic_plan_test
