// Where the street map comes from and what the maps say about it: an MBTiles file that lacks the
// zoom a map asks for is drawn from its nearest zoom (within the zooms its metadata names) in the
// viewer's mini-map and in the export's snapshots alike; every picture credits the source that
// drew it and nobody for the grid alone; and a viewer whose tile server cannot be reached says
// once that the street map is unavailable.
#include "platform/AppPools.h"
#include "platform/Scheduler.h"
#include "platform/map/MapDiskCache.h"
#include "platform/map/MapProjection.h"
#include "platform/map/MapRenderer.h"
#include "platform/map/MapServices.h"
#include "platform/map/MapTileProvider.h"
#include "support/MapFixture.h"
#include "support/MapTestServer.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/viewer/MiniMapControl.h"
#include "ui/viewer/StreetMapNotice.h"
#include "ui/viewer/ViewerMiniMap.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/MiniMapModel.h"
#include "viewer/MiniMapPainter.h"
#include "viewer/MiniMapRouteLayer.h"
#include "viewer/export/ExportMapPhase.h"

#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace mini_map_street_sources_test
{

namespace
{
using window_test::waitUntil;

const GeoCoordinate kPlace{37.5, -122.2};
const QSizeF kMiniMapView(MiniMapPainter::kSide, MiniMapPainter::kMapHeight);

// The mini-map's view of the event's position, before the car moves (1500 m, north up).
const MapCamera kViewerCamera{kPlace, 1500, 0};

bool close(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor unpremultiplied(const QImage &image, QPoint at)
{
    return QColor::fromRgba(
        qUnpremultiply(image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(at)));
}

struct Probe {
    QPoint at;
    QColor expected;
};

// A point of a picture drawn through `projection`, within `reach` of `around` and clear of
// `marker`, whose ground lies well inside a test tile of `sourceZoom` (off its white road and
// its edges), with the colour that tile shows there in `look`.
std::optional<Probe> probeFor(const MapProjection &projection, QPointF around, double reach, QPointF marker,
                              int sourceZoom, MapLook look)
{
    for (int dy = -int(reach); dy <= int(reach); dy += 3)
        for (int dx = -int(reach); dx <= int(reach); dx += 3) {
            const QPointF p = around + QPointF(dx, dy);
            if (std::hypot(dx, dy) > reach || std::hypot(p.x() - marker.x(), p.y() - marker.y()) < 16)
                continue;
            const maptiles::Placement placed =
                maptiles::placement(projection.coordinate(p + QPointF(0.5, 0.5)), sourceZoom);
            const QPointF t = placed.pixel;
            if (t.x() < 14 || t.x() > 242 || t.y() < 14 || t.y() > 242 || (t.y() > 100 && t.y() < 156))
                continue;
            const QImage tile = MapTileProvider::applyLook(
                MapTestServer::tileImage(sourceZoom, placed.key.x, placed.key.y), look);
            return Probe{p.toPoint(), tile.pixelColor(int(t.x()), int(t.y()))};
        }
    return std::nullopt;
}

// An export's map step over a car standing at the place.
ExportMapPhase exportAtThePlace(std::shared_ptr<MapTileProvider> tiles)
{
    ExportMapPhase phase;
    for (int i = 0; i < 3; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i);
        s.latitude = kPlace.latitude;
        s.longitude = kPlace.longitude;
        s.heading = 0;
        phase.telemetry.push_back(s);
    }
    phase.rangeEndSeconds = 2;
    phase.refreshInterval = 1;
    phase.pixelSize = 220; // a 1920-pixel frame
    phase.tiles = std::move(tiles);
    phase.tileTimeoutMs = 10000;
    return phase;
}

std::shared_ptr<MapTileProvider> fileTiles(const QString &path)
{
    return MapTileProvider::create({MapTileSource{MapTileSource::Kind::mbtiles, path}});
}

// A loopback address where nothing listens: every request to it fails at once, as with the
// network down.
QString unreachableTemplate()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return {};
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/tiles/{z}/{x}/{y}.png").arg(port);
}

std::shared_ptr<MapTileProvider> unreachableTiles()
{
    MapTileProvider::Options options;
    options.source = {MapTileSource::Kind::online, unreachableTemplate()};
    options.online = true;
    options.userAgent = "Vantorel-Pro/test";
    options.stallTimeoutMs = 3000;
    return MapTileProvider::create(options);
}

// The credit of the mini-map's picture of the place once its tiles have settled.
QString viewerCredit(const std::shared_ptr<MapTileProvider> &tiles)
{
    const MapProjection projection(kViewerCamera, kMiniMapView);
    tiles->waitFor(MapRenderer::tilesFor(projection, 1.0, tiles->maxZoom()), MapLook::dark, 10000, nullptr);
    MiniMapRouteLayer layer;
    return MiniMapPainter::map(kViewerCamera, layer, 1.0, tiles).attribution;
}
} // namespace

TEST(MiniMapStreetSourcesTest, AFileLackingTheZoomIsDrawnFromItsNearestOneInTheViewerAndTheExport)
{
    struct Case {
        const char *name;
        std::vector<int> zooms; // what the file holds
        std::vector<std::pair<QString, QString>> metadata;
        int viewerSource; // the zoom the mini-map's picture comes from
        int exportSource; // the zoom the export's snapshot comes from
    };
    // The mini-map asks for zoom 14 here, the export's snapshot for 16.
    const Case cases[] = {
        {"coarser zooms only", {13}, {}, 13, 13},
        {"zooms on both sides", {15, 17}, {}, 15, 15},
        {"a zoom below the file's minzoom", {13, 15}, {{"minzoom", "14"}, {"maxzoom", "15"}}, 15, 15},
    };
    ASSERT_EQ(maptiles::zoomFor(MapProjection(kViewerCamera, kMiniMapView).mercatorPerPixel()), 14);
    const MapProjection exportView(ExportMapPhase::snapshotCamera(kPlace, 0), QSizeF(220, 220));
    ASSERT_EQ(maptiles::zoomFor(exportView.mercatorPerPixel()), 16);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gaps.mbtiles"));
        std::vector<std::pair<TileKey, QImage>> stored;
        for (int z : c.zooms)
            for (auto &tile : mapfixture::tilesAround(kPlace, z, z, 3))
                stored.push_back(std::move(tile));
        ASSERT_TRUE(mapfixture::writeMBTiles(path, stored, "&copy; Gap Maps", c.metadata));

        // The viewer: the real mini-map on the file, looking at the event's position.
        ManualScheduler time;
        ViewerMiniMap map(time, AppPools::current().general());
        map.setTiles(fileTiles(path));
        EventMetadata event;
        event.latitude = kPlace.latitude;
        event.longitude = kPlace.longitude;
        map.setEventMetadata(event);
        map.shown(std::nullopt);
        const auto viewerProbe = probeFor(MapProjection(kViewerCamera, kMiniMapView), QPointF(90, 90), 40,
                                          QPointF(90, 105), c.viewerSource, MapLook::dark);
        ASSERT_TRUE(viewerProbe);
        const bool viewerDrew = waitUntil(
            [&] {
                return close(unpremultiplied(map.image(1.0), viewerProbe->at), viewerProbe->expected, 10);
            },
            60000);
        EXPECT_TRUE(viewerDrew) << "viewer shows "
                                << unpremultiplied(map.image(1.0), viewerProbe->at).name().toStdString()
                                << ", the zoom " << c.viewerSource << " tile there is "
                                << viewerProbe->expected.name().toStdString();

        // The export: a snapshot of the same place from the same file.
        const ExportMapPhase phase = exportAtThePlace(fileTiles(path));
        const auto entry = phase.entryAt(0, true);
        ASSERT_TRUE(entry);
        ASSERT_FALSE(entry->image.isNull());
        const auto exportProbe =
            probeFor(exportView, QPointF(110, 110), 90, QPointF(110, 110), c.exportSource, MapLook::muted);
        ASSERT_TRUE(exportProbe);
        const QColor got = unpremultiplied(entry->image, exportProbe->at);
        EXPECT_TRUE(close(got, exportProbe->expected, 10))
            << "export shows " << got.name().toStdString() << ", the zoom " << c.exportSource
            << " tile there is " << exportProbe->expected.name().toStdString();
        EXPECT_EQ(entry->attribution, QStringLiteral("© Gap Maps"));
    }
}

TEST(MiniMapStreetSourcesTest, EveryPictureCreditsTheSourceThatDrewIt)
{
    QTemporaryDir dir;
    const auto here = mapfixture::tilesAround(kPlace, 13, 17, 3);
    const QString credited = dir.filePath(QStringLiteral("credited.mbtiles"));
    const QString uncredited = dir.filePath(QStringLiteral("uncredited.mbtiles"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.mbtiles"));
    ASSERT_TRUE(
        mapfixture::writeMBTiles(credited, here, "<a href=\"https://maps.example\">&copy; Test Maps</a>"));
    ASSERT_TRUE(mapfixture::writeMBTiles(uncredited, here));
    ASSERT_TRUE(mapfixture::writeMBTiles(elsewhere, mapfixture::tilesAround({51.5, -0.12}, 13, 17, 3),
                                         "&copy; Test Maps"));
    MapTestServer server(MapTestServer::weekLongTiles());
    QTemporaryDir cache;

    struct Row {
        const char *source;
        std::function<std::shared_ptr<MapTileProvider>()> tiles;
        QString credit;
    };
    const Row rows[] = {
        {"no street map", [] { return MapTileProvider::create({}); }, QString()},
        {"an MBTiles file with its credit", [&] { return fileTiles(credited); },
         QStringLiteral("© Test Maps")},
        {"an MBTiles file naming no credit", [&] { return fileTiles(uncredited); }, QString()},
        {"an MBTiles file of another place", [&] { return fileTiles(elsewhere); }, QString()},
        {"a tile server", [&] { return server.onlineProvider(cache.path(), "Vantorel-Pro/test"); },
         MapTileSource::openStreetMapAttribution()},
        {"a tile server out of reach", [] { return unreachableTiles(); }, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(viewerCredit(row.tiles()), row.credit) << "the mini-map";
        const auto entry = exportAtThePlace(row.tiles()).entryAt(0, true);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->attribution, row.credit) << "the export";
    }
}

TEST(MiniMapStreetSourcesTest, AViewerWithoutItsTileServerSaysOnceThatTheStreetMapIsUnavailable)
{
    viewer_window_test::GeneratedEvent fx(QTime(9, 30, 0), 1, 4);
    ASSERT_FALSE(fx.folder.isEmpty());
    QTemporaryDir cache;
    MapServices::shared().setCacheRoot(cache.path());
    const QString unreachable = unreachableTemplate();
    ASSERT_FALSE(unreachable.isEmpty());
    {
        mapfixture::SharedMapServices services({{MapTileSource::Kind::online, unreachable}, QString(), true});
        ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr,
                            /*readOnly=*/true);
        ASSERT_TRUE(viewer_window_test::showReady(window, QSize(1280, 800)));
        ViewerView &view = *window.view();
        const std::shared_ptr<MapTileProvider> tiles = view.miniMap().tiles();
        ASSERT_TRUE(tiles && tiles->online());

        // The server's silence is told once, above the cameras, while the viewer goes on.
        ASSERT_TRUE(waitUntil([&] { return view.streetMapNotice() && view.streetMapNotice()->isVisible(); }));
        EXPECT_TRUE(view.miniMap().streetMapUnavailable());
        EXPECT_FALSE(view.streetMapNotice()->isModal());
        EXPECT_FALSE(QApplication::activeModalWidget());
        const int requestsBefore = tiles->networkRequests();
        QTest::mouseClick(view.streetMapNotice()->dismissButton(), Qt::LeftButton);
        EXPECT_FALSE(view.streetMapNotice()->isVisible());

        // More of the map asked for and failing again (the map moved to other ground) says
        // nothing more.
        MiniMapControl &control = *view.miniMapControl();
        ASSERT_TRUE(waitUntil([&] { return control.isVisible(); }));
        for (int i = 0; i < 3; ++i)
            view.miniMap().pan(QPointF(150, 150));
        ASSERT_TRUE(waitUntil([&] { return tiles->networkRequests() > requestsBefore; }));
        ASSERT_TRUE(waitUntil(
            [&] { return !view.miniMap().mapInFlight() && view.miniMap().streetMapUnavailable(); }));
        window_test::pumpFor(300);
        EXPECT_FALSE(view.streetMapNotice()->isVisible());
        EXPECT_EQ(view.findChildren<StreetMapNotice *>().size(), 1);
    }
    MapServices::shared().setCacheRoot(QString());
}

} // namespace mini_map_street_sources_test
