// The export's map snapshots drawn on a street map served by a local tile server: the served
// tile lies under the route, the source is credited, and the waits for tiles are bounded and
// cancellable.

#include "platform/map/MapDiskCache.h"
#include "platform/map/MapProjection.h"
#include "platform/map/MapTileProvider.h"
#include "support/MapTestServer.h"
#include "telemetry/overlay/ExportOverlayElements.h"
#include "viewer/export/ExportMapPhase.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace export_map_tiles_test
{

namespace
{
const GeoCoordinate kStart{37.7749, -122.4194};

// Ten seconds driving north, a sample a second.
std::vector<TelemetrySample> northbound()
{
    std::vector<TelemetrySample> samples;
    for (int i = 0; i <= 10; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i);
        s.latitude = kStart.latitude + i * 0.00012;
        s.longitude = kStart.longitude;
        s.heading = 0;
        samples.push_back(s);
    }
    return samples;
}

MapTestServer::Handler servedTiles(int delayMs = 0)
{
    return MapTestServer::weekLongTiles(MapTestServer::tileImage, delayMs);
}

std::shared_ptr<MapTileProvider> online(const MapTestServer &server, const QString &cache)
{
    return server.onlineProvider(cache, "Vantorel-Pro/test");
}

QColor unpremultiplied(const QImage &image, int x, int y)
{
    return QColor::fromRgba(
        qUnpremultiply(image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(x, y)));
}

bool close(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
} // namespace

TEST(ExportMapTilesTest, SnapshotsShowTheServedTileUnderTheRouteAndCreditTheSource)
{
    MapTestServer server(servedTiles());
    QTemporaryDir cache;
    ExportMapPhase phase;
    phase.telemetry = northbound();
    phase.rangeEndSeconds = 10;
    phase.refreshInterval = 5;
    phase.tiles = online(server, cache.path());
    const std::vector<MapEntry> entries = phase.run();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_GT(server.requests(), 0);
    const MapEntry &first = entries.front();
    ASSERT_FALSE(first.image.isNull());
    EXPECT_EQ(first.attribution, MapTileSource::openStreetMapAttribution());

    // Off the route (a corner of the square, away from the test tile's road and edges), the
    // muted picture of the tile that lies there, at the snapshot's opacity of 0.85.
    const MapProjection projection(ExportMapPhase::snapshotCamera(kStart, 0), QSizeF(220, 220));
    const int z = maptiles::zoomFor(projection.mercatorPerPixel());
    std::optional<QPoint> spot;
    QColor expected;
    for (const QPoint p :
         {QPoint(12, 12), QPoint(207, 12), QPoint(12, 207), QPoint(207, 207), QPoint(60, 180)}) {
        const maptiles::Placement placed =
            maptiles::placement(projection.coordinate(QPointF(p) + QPointF(0.5, 0.5)), z);
        const QPointF t = placed.pixel;
        if (t.x() < 5 || t.x() > 251 || t.y() < 5 || t.y() > 251 || (t.y() > 114 && t.y() < 142))
            continue;
        spot = p;
        expected = MapTileProvider::applyLook(MapTestServer::tileImage(z, placed.key.x, placed.key.y),
                                              MapLook::muted)
                       .pixelColor(int(t.x()), int(t.y()));
        break;
    }
    ASSERT_TRUE(spot);
    const QRgb got = first.image.pixel(*spot);
    EXPECT_NEAR(qAlpha(got), 217, 2);
    EXPECT_TRUE(close(unpremultiplied(first.image, spot->x(), spot->y()), expected, 4))
        << unpremultiplied(first.image, spot->x(), spot->y()).name().toStdString() << " vs "
        << expected.name().toStdString();
    // The route, north of the car, over the tile in its blue.
    const QColor route = unpremultiplied(first.image, 110, 60);
    EXPECT_GT(route.blue(), route.red() + 60);

    // The same step without a street map: the grid's dark ground.
    ExportMapPhase grid = phase;
    grid.tiles.reset();
    const auto plain = grid.entryAt(0);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->attribution.isEmpty());
    EXPECT_FALSE(close(unpremultiplied(plain->image, spot->x(), spot->y()), expected, 10));
}

TEST(ExportMapTilesTest, TheCreditIsDrawnOnThePanelWithOrWithoutTheFade)
{
    QImage picture(220, 220, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(120, 120, 120));
    for (bool fade : {false, true}) {
        SCOPED_TRACE(fade ? "faded" : "opaque");
        QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        QPainter painter(&frame);
        OverlayCanvas canvas(painter, 1920, 1080);
        const QRectF panel(1920 - 220 - 16, 1080 - 220 - 16, 220, 220); // y up
        drawMapPanel(canvas, panel, 10, picture, fade, std::nullopt, nullptr,
                     MapTileSource::openStreetMapAttribution());
        painter.end();
        // Text pixels lighter than the picture near the foot of the square (top-left y = 16 .. 236).
        int light = 0;
        for (int y = 200; y < 236; ++y)
            for (int x = 1684; x < 1904; ++x)
                if (qGray(frame.pixel(x, y)) > 140)
                    ++light;
        EXPECT_GT(light, 20);
    }
}

TEST(ExportMapTilesTest, WaitsForTilesAreBoundedAndCancellable)
{
    // The server holds every answer for as long as the test runs, and the client never gives
    // up on it by itself: a wait for tiles ends only by its bound or by the cancel flag.
    MapTestServer server(servedTiles());
    server.hold();
    auto heldTiles = [&server](const QString &cache) {
        MapTileProvider::Options options;
        options.source = {MapTileSource::Kind::online, server.tileTemplate()};
        options.online = true;
        options.cache = std::make_shared<MapDiskCache>(cache);
        options.userAgent = "Vantorel-Pro/test";
        options.stallTimeoutMs = std::numeric_limits<int>::max();
        return MapTileProvider::create(options);
    };
    {
        QTemporaryDir cache;
        ExportMapPhase phase;
        phase.telemetry = northbound();
        phase.rangeEndSeconds = 10;
        phase.refreshInterval = 1;
        phase.tiles = heldTiles(cache.path());
        phase.tileTimeoutMs = 300;
        // Once the first wait ran out, every later one would outlast the test run: the other
        // nine steps must draw what there is (the grid) without waiting.
        int done = 0;
        phase.progress = [&](int steps, int) {
            done = steps;
            phase.tileTimeoutMs = std::numeric_limits<int>::max();
        };
        const auto entries = phase.run();
        EXPECT_EQ(done, 10);
        EXPECT_EQ(entries.size(), 10u);
        EXPECT_FALSE(entries.back().image.isNull());
    }
    {
        QTemporaryDir cache;
        ExportMapPhase phase;
        phase.telemetry = northbound();
        phase.rangeEndSeconds = 10;
        phase.tiles = heldTiles(cache.path());
        phase.tileTimeoutMs = std::numeric_limits<int>::max();
        std::atomic<bool> cancel{false};
        phase.cancel = &cancel;
        // Cancelled once the first step's tiles were asked for, while the step waits for them.
        const int asked = server.requests();
        std::thread canceller([&] {
            for (int i = 0; i < 60000 && server.requests() == asked; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cancel = true;
        });
        const auto entries = phase.run();
        canceller.join();
        EXPECT_TRUE(entries.empty());
    }
}

} // namespace export_map_tiles_test
