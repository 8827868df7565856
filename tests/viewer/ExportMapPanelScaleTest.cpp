// The export's map panel at every output width: the snapshot the export makes for a frame of that
// width, drawn onto the frame as the encode loop draws it, shows the same picture scaled — the
// street map under the route, the car's marker at the centre, the route through it — and the
// address lines under the panel.

#include "platform/map/MapProjection.h"
#include "platform/map/MapRenderer.h"
#include "platform/map/MapTileProvider.h"
#include "support/MapFixture.h"
#include "telemetry/overlay/ExportOverlayLayout.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/export/ExportMapPhase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace export_map_panel_scale_test
{

namespace
{
const GeoCoordinate kCar{47.3769, 8.5417};
constexpr double kCarSeconds = 20;

struct FrameSize {
    int w;
    int h;
};
const FrameSize kSizes[] = {{640, 480}, {960, 720}, {1280, 960}, {1920, 1080}, {3840, 2160}};

// Forty seconds driving north along one meridian, through the car's place at 20 s: the route
// runs far beyond the panel both ways.
std::vector<TelemetrySample> northThroughTheCar()
{
    std::vector<TelemetrySample> samples;
    for (int i = 0; i <= 40; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i);
        s.latitude = kCar.latitude + (i - kCarSeconds) * 0.0003;
        s.longitude = kCar.longitude;
        s.heading = 0;
        samples.push_back(s);
    }
    return samples;
}

// The export's map step for a frame `width` pixels wide.
ExportMapPhase phaseFor(int width, std::shared_ptr<MapTileProvider> tiles = {})
{
    ExportMapPhase phase;
    phase.telemetry = northThroughTheCar();
    phase.rangeEndSeconds = 40;
    phase.refreshInterval = 1;
    phase.pixelSize = ExportMapPhase::panelPixels(width);
    phase.tiles = std::move(tiles);
    phase.tileTimeoutMs = 5000;
    return phase;
}

QColor unpremultiplied(const QImage &image, int x, int y)
{
    return QColor::fromRgba(
        qUnpremultiply(image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(x, y)));
}

bool isRouteBlue(const QColor &c)
{
    return c.alpha() > 100 && c.blue() > c.red() + 60;
}

// The centre of the marker's white dot: the mean of the whitest pixels, nothing else in a
// snapshot over the grid being near white (at the smallest widths the dot is two pixels across
// and greyed by its blue ring). Nothing when no pixel is whitish.
std::optional<QPointF> whiteDotCentre(const QImage &image, const QRect &area)
{
    const QRect inside = area & image.rect();
    auto whiteness = [&](int x, int y) {
        const QColor c = unpremultiplied(image, x, y);
        return c.alpha() > 200 ? std::min({c.red(), c.green(), c.blue()}) : 0;
    };
    int whitest = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            whitest = std::max(whitest, whiteness(x, y));
    if (whitest < 120)
        return std::nullopt;
    double sx = 0, sy = 0, weight = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (whiteness(x, y) >= whitest - 30) {
                sx += x + 0.5;
                sy += y + 0.5;
                weight += 1;
            }
    return QPointF(sx / weight, sy / weight);
}

// Whether the route crosses row `y` within a pixel of column `x`.
bool routeCrossesNear(const QImage &image, double x, int y)
{
    for (int dx = -1; dx <= 1; ++dx)
        if (isRouteBlue(unpremultiplied(image, int(std::floor(x)) + dx, y)))
            return true;
    return false;
}

QImage frameWith(const FrameSize &size, const MapEntry &entry)
{
    ExportOverlayInputs in;
    in.mapEntries = {entry};
    in.mapFadeEdges = false;
    QImage frame(size.w, size.h, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(128, 128, 128));
    ExportOverlayRenderer renderer(in);
    SmoothedG smoothing;
    renderer.drawExportOverlays(frame, 0, smoothing);
    return frame;
}
} // namespace

TEST(ExportMapPanelScale, TheMarkerSitsOnTheRouteAtThePanelsCentreAtEveryWidth)
{
    QImage reference; // the design size's picture, scaled down for comparison
    std::vector<std::pair<int, QImage>> pictures;
    for (const FrameSize &size : kSizes) {
        SCOPED_TRACE(size.w);
        const ExportMapPhase phase = phaseFor(size.w);
        const std::optional<MapEntry> entry = phase.entryAt(kCarSeconds);
        ASSERT_TRUE(entry);
        const QImage &picture = entry->image;
        const int n = phase.pixelSize;
        ASSERT_EQ(picture.size(), QSize(n, n));
        EXPECT_EQ(picture.devicePixelRatio(), 1.0);

        const double c = n / 2.0;
        const std::optional<QPointF> dot = whiteDotCentre(picture, picture.rect());
        ASSERT_TRUE(dot) << "no marker on the picture";
        EXPECT_NEAR(dot->x(), c, 1.0);
        EXPECT_NEAR(dot->y(), c, 1.0);
        // Heading north: the route runs straight up and down through the marker.
        for (const double reach : {-0.3, 0.3})
            EXPECT_TRUE(routeCrossesNear(picture, c, int(c + reach * n))) << reach;
        pictures.push_back({size.w, picture});
    }
    // The same picture at every width, only sharper on wider frames.
    const int small = pictures.front().second.width();
    for (const auto &[width, picture] : pictures)
        if (width == 1920)
            reference = picture.scaled(small, small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_FALSE(reference.isNull());
    for (const auto &[width, picture] : pictures) {
        SCOPED_TRACE(width);
        const QImage shrunk = picture.scaled(small, small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double difference = 0;
        for (int y = 0; y < small; ++y)
            for (int x = 0; x < small; ++x) {
                const QRgb a = shrunk.pixel(x, y), b = reference.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
            }
        EXPECT_LT(difference / (small * small * 4), 2.0);
    }
}

TEST(ExportMapPanelScale, TheStreetMapLinesUpWithTheRouteAtEveryWidth)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zurich.mbtiles"));
    ASSERT_TRUE(mapfixture::writeMBTiles(file, mapfixture::tilesAround(kCar, 12, 19, 3)));
    MapTileProvider::Options options;
    options.source = {MapTileSource::Kind::mbtiles, file};
    const std::shared_ptr<MapTileProvider> tiles = MapTileProvider::create(options);

    for (const FrameSize &size : kSizes) {
        SCOPED_TRACE(size.w);
        const ExportMapPhase phase = phaseFor(size.w, tiles);
        const std::optional<MapEntry> entry = phase.entryAt(kCarSeconds, true);
        ASSERT_TRUE(entry);
        const QImage &picture = entry->image;
        const int n = phase.pixelSize;
        ASSERT_EQ(picture.size(), QSize(n, n));
        const double scale = n / 220.0;

        // Spots off the route, each showing the muted tile that lies under it on the ground, at
        // the snapshot's opacity of 0.85; a spot near a tile's edge or its white road is skipped.
        const MapProjection projection(ExportMapPhase::snapshotCamera(kCar, 0), QSizeF(220, 220));
        const int z = MapRenderer::tilesFor(projection, scale, tiles->maxZoom()).front().z;
        int checked = 0;
        for (const QPointF at :
             {QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.1, 0.9), QPointF(0.9, 0.9), QPointF(0.25, 0.6),
              QPointF(0.75, 0.4), QPointF(0.3, 0.2), QPointF(0.7, 0.8)}) {
            const QPoint pixel(int(at.x() * n), int(at.y() * n));
            const QPointF centre = (QPointF(pixel) + QPointF(0.5, 0.5)) / scale;
            const maptiles::Placement placed = maptiles::placement(projection.coordinate(centre), z);
            const QPointF t = placed.pixel;
            if (t.x() < 8 || t.x() > 248 || t.y() < 8 || t.y() > 248 || (t.y() > 110 && t.y() < 146))
                continue;
            const QColor expected =
                MapTileProvider::applyLook(MapTestServer::tileImage(z, placed.key.x, placed.key.y),
                                           MapLook::muted)
                    .pixelColor(int(t.x()), int(t.y()));
            const QColor got = unpremultiplied(picture, pixel.x(), pixel.y());
            EXPECT_NEAR(got.alpha(), 217, 3) << pixel.x() << "," << pixel.y();
            EXPECT_NEAR(got.red(), expected.red(), 5) << pixel.x() << "," << pixel.y();
            EXPECT_NEAR(got.green(), expected.green(), 5) << pixel.x() << "," << pixel.y();
            EXPECT_NEAR(got.blue(), expected.blue(), 5) << pixel.x() << "," << pixel.y();
            ++checked;
        }
        EXPECT_GE(checked, 3);
        // The route over the street map, north and south of the car.
        const double c = n / 2.0;
        for (const double reach : {-0.3, 0.3})
            EXPECT_TRUE(routeCrossesNear(picture, c, int(c + reach * n))) << reach;
    }
}

TEST(ExportMapPanelScale, OnTheFrameTheMarkerIsCentredAndTheAddressIsUnderThePanel)
{
    for (const FrameSize &size : kSizes) {
        SCOPED_TRACE(size.w);
        const ExportOverlayLayout layout(size.w, size.h, false);
        const double s = layout.s;
        std::optional<MapEntry> entry = phaseFor(size.w).entryAt(kCarSeconds);
        ASSERT_TRUE(entry);
        const QImage bare = frameWith(size, *entry);
        entry->address = QStringLiteral("Long Lane\nDover");
        const QImage frame = frameWith(size, *entry);

        // The panel in the frame's own (top-down) pixels.
        const QRectF yUp = layout.mapPanel();
        const QRectF panel(yUp.x(), size.h - yUp.y() - yUp.height(), yUp.width(), yUp.height());
        const std::optional<QPointF> dot = whiteDotCentre(frame, panel.toAlignedRect());
        EXPECT_TRUE(dot) << "no marker on the panel";
        if (dot) {
            EXPECT_NEAR(dot->x(), panel.center().x(), 1.5);
            EXPECT_NEAR(dot->y(), panel.center().y(), 1.5);
        }
        EXPECT_TRUE(routeCrossesNear(frame, panel.center().x(), int(panel.top() + 0.2 * panel.height())));

        // Both lines fit on this frame: each leaves ink in its own band under the panel, within
        // the panel's width.
        for (int line = 0; line < 2; ++line) {
            SCOPED_TRACE(line);
            const double baseline = yUp.y() - 1.3 * 20 * s * (line + 1) - 4 * s; // y up
            ASSERT_GT(baseline - 6 * s, 0) << "the layout leaves no room for the line";
            const int top = int(std::floor(size.h - baseline - 15 * s));
            const int bottom = int(std::ceil(size.h - baseline));
            int ink = 0;
            for (int y = top; y <= bottom; ++y)
                for (int x = int(panel.left()); x < int(panel.right()); ++x)
                    if (std::abs(qGray(frame.pixel(x, y)) - qGray(bare.pixel(x, y))) > 40)
                        ++ink;
            EXPECT_GT(ink, 10 * s * s) << "no text in the line's band";
        }
    }
}

} // namespace export_map_panel_scale_test
