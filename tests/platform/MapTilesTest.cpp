/*
 * Checks the tile arithmetic (placement, TMS rows, zoom choice), the validation and expansion of
 * URL templates, and reading tiles from MBTiles files. It also checks that MapRenderer draws the
 * right tile pixel under a coordinate and that the colour looks keep roads distinct. Expected
 * values come from referencePixel's own formula and from the test image helpers, not from the code
 * under test. MBTiles fixtures are written into temporary folders, and MapTileProvider reads them
 * back with no network.
 */
#include "platform/map/MapTiles.h"
#include "platform/map/MBTilesReader.h"
#include "platform/map/MapRenderer.h"
#include "platform/map/MapTileProvider.h"
#include "sample/StreetTiles.h"
#include "support/MapFixture.h"
#include "support/MapTestServer.h"

#include <QTemporaryDir>

#include <cmath>
#include <numbers>

namespace map_tiles_test
{

namespace
{
// The slippy-map formulas as the tile servers document them, written out independently.
QPointF referencePixel(double lat, double lon, int z)
{
    // n is the width of the whole world in pixels at zoom z, 2^z tiles of 256 pixels. For example,
    // at z=1 with lat 0 and lon 0, n=512 and the point is (256, 256): pixel (0, 0) of tile (1, 1,
    // 1).
    const double n = std::ldexp(1.0, z) * 256;
    const double rad = lat * std::numbers::pi / 180;
    return {(lon + 180) / 360 * n, (1 - std::asinh(std::tan(rad)) / std::numbers::pi) / 2 * n};
}

void writeMBTiles(const QString &path, const std::vector<std::pair<TileKey, QImage>> &tiles,
                  const char *attribution = nullptr)
{
    // ASSERT_* can only be used in a function that returns void, so the fixture call is wrapped
    // here and its failure stops the calling test.
    ASSERT_TRUE(mapfixture::writeMBTiles(path, tiles, attribution));
}

QColor tileColour(const TileKey &key)
{
    // The test images differ per tile, so sampling pixel (10, 10) identifies which tile was drawn
    // or decoded.
    return MapTestServer::tileImage(key.z, key.x, key.y).pixelColor(10, 10);
}
} // namespace

TEST(MapTilesTest, CoordinatesLandOnTheRightPixelOfTheRightTile)
{
    struct Case {
        double lat, lon;
        int z;
        TileKey key;
    };
    const Case cases[] = {
        {0, 0, 0, {0, 0, 0}},
        {0, 0, 1, {1, 1, 1}},
        {51.5074, -0.1278, 10, {10, 511, 340}},     // London
        {-33.8688, 151.2093, 12, {12, 3768, 2457}}, // Sydney
        {37.7749, -122.4194, 16, {16, 10482, 25331}},
        {59.9139, 10.7522, 18, {18, 138901, 76251}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2 z%3").arg(c.lat).arg(c.lon).arg(c.z).toStdString());
        const maptiles::Placement p = maptiles::placement({c.lat, c.lon}, c.z);
        EXPECT_EQ(p.key, c.key) << p.key.text().toStdString();
        const QPointF reference = referencePixel(c.lat, c.lon, c.z);
        // Placement gives the pixel inside its tile: the pixel on the world map minus the tile's
        // origin, key times 256.
        EXPECT_NEAR(p.pixel.x(), reference.x() - c.key.x * 256, 1e-6);
        EXPECT_NEAR(p.pixel.y(), reference.y() - c.key.y * 256, 1e-6);
        EXPECT_GE(p.pixel.x(), 0);
        EXPECT_LT(p.pixel.x(), 256);
    }
    // At zoom 3 there are 8 rows and TMS counts them from the other end: row 0 maps to 7, and row
    // 7 maps to 0.
    EXPECT_EQ(maptiles::tmsRow({3, 2, 0}), 7);
    EXPECT_EQ(maptiles::tmsRow({3, 2, 7}), 0);
}

TEST(MapTilesTest, ZoomFollowsTheCameraDistanceAndThePixelRatio)
{
    // The export's snapshot: 500 m up over 220 points at 37.77° north.
    const MapProjection snapshot(MapCamera{{37.77, -122.42}, 500, 0}, QSizeF(220, 220));
    EXPECT_EQ(maptiles::zoomFor(snapshot.mercatorPerPixel()), 16);
    // Halving the Mercator units per pixel raises the zoom by exactly one.
    EXPECT_EQ(maptiles::zoomFor(snapshot.mercatorPerPixel() / 2), 17); // twice the pixels
    // The mini-map following the car from 750 m over 180 points.
    const MapProjection mini(MapCamera{{37.77, -122.42}, 750, 0}, QSizeF(180, 180));
    EXPECT_EQ(maptiles::zoomFor(mini.mercatorPerPixel()), 15);
    // A tiny scale is capped at kMaxZoom, or at the cap passed as the second argument. NaN gives
    // zoom 0.
    EXPECT_EQ(maptiles::zoomFor(1e-9), maptiles::kMaxZoom);
    EXPECT_EQ(maptiles::zoomFor(1e-9, 14), 14);
    EXPECT_EQ(maptiles::zoomFor(std::nan("")), 0);
}

TEST(MapTilesTest, UrlTemplatesTakeOnlyWebAddressesAndNumbers)
{
    const MapTileSource osm = MapTileSource::parse(MapTileSource::openStreetMapTemplate());
    EXPECT_EQ(osm.kind, MapTileSource::Kind::online);
    EXPECT_EQ(osm.tileUrl({3, 4, 5}).toString(), QStringLiteral("https://tile.openstreetmap.org/3/4/5.png"));
    const MapTileSource sub{MapTileSource::Kind::online,
                            QStringLiteral("http://{s}.tiles.test/{z}/{x}/{y}.png")};
    // {s} is filled from the key; here tile x=1, y=0 gets the b host.
    EXPECT_EQ(sub.tileUrl({1, 1, 0}).host(), QStringLiteral("b.tiles.test"));
    // Zoom 1 has only columns 0 and 1, so x=2 gives an empty URL.
    EXPECT_TRUE(sub.tileUrl({1, 2, 0}).isEmpty()); // no such tile at zoom 1
    // Rejected: non-web schemes, a template missing {y}, an unknown placeholder and a URL with no
    // host.
    for (const char *bad : {"file:///etc/{z}/{x}/{y}", "ftp://h/{z}/{x}/{y}", "https://h/{z}/{x}.png",
                            "https://h/{z}/{x}/{y}/{q}", "https:///{z}/{x}/{y}"})
        EXPECT_FALSE(MapTileSource::isUsableTemplate(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(MapTileSource::parse(QStringLiteral("none")).kind, MapTileSource::Kind::none);
    EXPECT_EQ(MapTileSource::parse(QStringLiteral("/maps/city.mbtiles")).kind, MapTileSource::Kind::mbtiles);
}

TEST(MapTilesTest, MBTilesRowsAreReadInTheirTmsOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("city.mbtiles"));
    writeMBTiles(
        path,
        {{{2, 1, 0}, MapTestServer::tileImage(2, 1, 0)}, {{2, 1, 3}, MapTestServer::tileImage(2, 1, 3)}},
        "<a href=\"https://x\">&copy; Map makers</a>");
    auto reader = MBTilesReader::open(path);
    ASSERT_TRUE(reader);
    // Asked for in XYZ order; the reader must look up the row flipped to TMS (row 3 at zoom 2) to
    // find the image written for 2/1/0.
    const auto north = reader->tile({2, 1, 0});
    ASSERT_TRUE(north);
    EXPECT_EQ(MapTileProvider::decode(*north).pixelColor(10, 10), tileColour({2, 1, 0}));
    EXPECT_FALSE(reader->tile({2, 2, 2}));

    auto tiles = MapTileProvider::create({MapTileSource{MapTileSource::Kind::mbtiles, path}});
    const std::vector<TileKey> keys{{2, 1, 0}, {2, 1, 3}, {2, 0, 0}};
    // The wait succeeds even for {2, 0, 0}, which the file does not hold, because a missing tile
    // also counts as settled.
    EXPECT_TRUE(tiles->waitFor(keys, MapLook::standard, 5000, nullptr));
    EXPECT_EQ(tiles->tile({2, 1, 3}, MapLook::standard).pixelColor(10, 10), tileColour({2, 1, 3}));
    EXPECT_TRUE(tiles->tile({2, 0, 0}, MapLook::standard).isNull()); // not in the file: the grid
    EXPECT_EQ(tiles->attribution(), QStringLiteral("© Map makers"));
    EXPECT_EQ(tiles->networkRequests(), 0);
}

TEST(MapTilesTest, AFileThatIsNoDatabaseGivesNoTiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.mbtiles"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'z'));
    file.close();
    EXPECT_FALSE(MBTilesReader::open(path));
    // A folder is refused just as a file full of non-database bytes is.
    EXPECT_FALSE(MBTilesReader::open(dir.path()));
    auto tiles = MapTileProvider::create({MapTileSource{MapTileSource::Kind::mbtiles, path}});
    const std::vector<TileKey> keys{{1, 0, 0}};
    // A source whose file cannot be opened still settles its tiles, as empty ones.
    EXPECT_TRUE(tiles->waitFor(keys, MapLook::standard, 5000, nullptr));
    EXPECT_TRUE(tiles->tile({1, 0, 0}, MapLook::standard).isNull());
}

TEST(MapTilesTest, TheDrawnMapShowsTheTileUnderItsCoordinate)
{
    // A camera whose pixels match zoom 16 exactly: the view's centre shows the tile that holds
    // the coordinate at the right pixel (the tile's white road runs at rows 120-135).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.mbtiles"));
    const int z = 16;
    // Both points are offsets from the origin of tile 16/10482/25330, converted from tile pixels
    // to Mercator units by tileSpan/256. The y offset is negated because it runs down the tile.
    const GeoCoordinate onRoad = MapProjection::fromMercator(
        maptiles::tileOrigin({z, 10482, 25330}) + QPointF(128.5, -128.5) * maptiles::tileSpan(z) / 256);
    const GeoCoordinate offRoad = MapProjection::fromMercator(
        maptiles::tileOrigin({z, 10482, 25330}) + QPointF(60.5, -60.5) * maptiles::tileSpan(z) / 256);
    std::vector<std::pair<TileKey, QImage>> stored;
    // A 5×5 block around the target tile covers every tile the 200-pixel view touches.
    for (int x = 10480; x <= 10484; ++x)
        for (int y = 25328; y <= 25332; ++y)
            stored.push_back({{z, x, y}, MapTestServer::tileImage(z, x, y)});
    writeMBTiles(path, stored);
    auto tiles = MapTileProvider::create({MapTileSource{MapTileSource::Kind::mbtiles, path}});
    MapRenderer::Style style;
    style.tiles = tiles;
    for (const auto &[at, road] : {std::pair{onRoad, true}, std::pair{offRoad, false}}) {
        // Ground metres per tile pixel at this latitude. Scaling it to 200 pixels and dividing by
        // groundSpan(1.0) gives the camera distance at which one screen pixel matches one tile
        // pixel.
        const double groundPerPixel =
            maptiles::tileSpan(z) / 256 * std::cos(at.latitude * std::numbers::pi / 180);
        const MapCamera camera{at, groundPerPixel * 200 / MapProjection::groundSpan(1.0), 0};
        const MapProjection projection(camera, QSizeF(200, 200));
        // The chosen tiles must be at zoom 16; otherwise the pixel checks below would compare
        // across zooms.
        ASSERT_EQ(MapRenderer::tilesFor(projection, 1.0, 19).front().z, z);
        EXPECT_TRUE(
            tiles->waitFor(MapRenderer::tilesFor(projection, 1.0, 19), MapLook::standard, 5000, nullptr));
        const QImage image = MapRenderer::snapshot(camera, QSize(200, 200), 1.0, style);
        const QColor centre = image.pixelColor(100, 100);
        if (road)
            EXPECT_EQ(centre, QColor(Qt::white));
        else
            EXPECT_EQ(centre, tileColour({z, 10482, 25330}));
        // 40 pixels west of an off-road centre still lies in the same tile.
        if (!road) {
            // The off-road point lies at tile pixel 60.5, so 40 screen pixels to the west is pixel
            // 20.5, still inside the same tile.
            EXPECT_EQ(image.pixelColor(60, 100), tileColour({z, 10482, 25330}));
        }
    }
    // Without tiles the same camera draws the grid's dark ground.
    const QImage grid =
        MapRenderer::snapshot(MapCamera{offRoad, 500, 0}, QSize(200, 200), 1.0, MapRenderer::Style());
    // The grid fallback is dark, with grey below 60 at the centre.
    EXPECT_LT(qGray(grid.pixel(100, 100)), 60);
}

TEST(MapTilesTest, LooksDarkenAndMuteButKeepRoadsApart)
{
    const QImage street = sample::streetTile(16, 10482, 25330);
    // A white road pixel and the ground beside it.
    QPoint road, ground;
    bool found = false;
    // Scans row by row for the first pure white pixel, which is taken to be a road pixel.
    for (int y = 0; y < 256 && !found; ++y)
        for (int x = 0; x < 256 && !found; ++x)
            if (street.pixelColor(x, y) == QColor(Qt::white)) {
                road = {x, y};
                found = true;
            }
    ASSERT_TRUE(found);
    // Ground is looked for along the diagonal in the street background colour; if none is found it
    // stays at (0, 0).
    ground = QPoint(0, 0);
    for (int i = 0; i < 256; ++i)
        if (street.pixelColor(i, i) == QColor(0xf2, 0xef, 0xe9)) {
            ground = {i, i};
            break;
        }
    const QImage dark = MapTileProvider::applyLook(street, MapLook::dark);
    const QImage muted = MapTileProvider::applyLook(street, MapLook::muted);
    EXPECT_LT(qGray(dark.pixel(ground)), 60);                                  // a dark ground
    EXPECT_LT(qGray(muted.pixel(ground)), qGray(street.pixel(ground)) * 0.75); // darkened
    const QColor m = muted.pixelColor(road);
    // In the muted look a road is nearly grey: its channels differ by at most 12.
    EXPECT_LE(std::max({m.red(), m.green(), m.blue()}) - std::min({m.red(), m.green(), m.blue()}), 12);
    // Road and ground stay told apart in both looks.
    for (const QImage *look : {&dark, &muted}) {
        const QImage &img = *look;
        bool edge = false;
        // Compares the road pixel with up to 19 pixels above it, clamped to row 0. A difference in
        // grey above 25 counts as a visible edge.
        for (int d = 1; d < 20; ++d)
            if (std::abs(qGray(img.pixel(road)) - qGray(img.pixel(road.x(), std::max(0, road.y() - d)))) > 25)
                edge = true;
        EXPECT_TRUE(edge);
    }
}

} // namespace map_tiles_test
