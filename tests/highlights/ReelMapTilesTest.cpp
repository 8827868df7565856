// The reel's map panels on the program's street map, here a local MBTiles file: both ways draw
// the file's tile under the route and credit its source; addresses come from the program's
// address service when the caller gives none.

#include "highlights/ReelMapPanels.h"
#include "platform/map/MapProjection.h"
#include "platform/map/MapTileProvider.h"
#include "support/MapFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace reel_map_tiles_test
{

namespace
{
// The samples and the panel camera both use this coordinate, so the tile computed below is the one
// a panel draws at its corner.
const GeoCoordinate kAt{47.3769, 8.5417};

// A 2 s clip heading north by 2e-5 degrees every 0.1 s. Its 1 s of output at a 0.5 s refresh gives
// the two panels the tests expect.
reelmappanels::Inputs oneClip()
{
    CompilationClip clip;
    clip.id = QUuid::createUuid();
    clip.inSeconds = 0;
    clip.outSeconds = 2;
    clip.burnMap = true;
    std::vector<TelemetrySample> samples;
    for (int i = 0; i <= 20; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i * 0.1);
        s.latitude = kAt.latitude + i * 2e-5;
        s.longitude = kAt.longitude;
        samples.push_back(s);
    }
    reelmappanels::Inputs inputs;
    inputs.clips = {clip};
    inputs.telemetry = {samples};
    inputs.outputDurations = {1.0};
    inputs.averageSpeeds = {1.0};
    inputs.refreshInterval = 0.5;
    return inputs;
}

// The colour of the tile under a panel's top-left corner, muted (the panel's look).
QColor tileUnderCorner()
{
    // Builds the same 220×220 view a panel uses, then finds the tile and the pixel inside it under
    // the centre of panel pixel (8, 8).
    const MapProjection projection(MapCamera{kAt, 500, 0}, QSizeF(220, 220));
    const int z = maptiles::zoomFor(projection.mercatorPerPixel());
    const maptiles::Placement p = maptiles::placement(projection.coordinate(QPointF(8.5, 8.5)), z);
    // The tile goes through the muted look, as the panels draw it.
    return MapTileProvider::applyLook(MapTestServer::tileImage(z, p.key.x, p.key.y), MapLook::muted)
        .pixelColor(int(p.pixel.x()), int(p.pixel.y()));
}

// Panel pixels are premultiplied, so they are unpremultiplied first. Each channel may differ by 4
// to allow for rounding, and alpha is not compared.
bool near(QRgb premultiplied, const QColor &expected)
{
    const QColor c = QColor::fromRgba(qUnpremultiply(premultiplied));
    return std::abs(c.red() - expected.red()) <= 4 && std::abs(c.green() - expected.green()) <= 4 &&
           std::abs(c.blue() - expected.blue()) <= 4;
}
} // namespace

TEST(ReelMapTilesTest, BothWaysDrawTheStreetMapUnderTheRouteAndCreditIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zurich.mbtiles"));
    // Writes tiles at zooms 14 to 17 around the coordinate with a credit line. The services object
    // installs this file as the tile source for the rest of the test.
    ASSERT_TRUE(mapfixture::writeMBTiles(file, mapfixture::tilesAround(kAt, 14, 17), "© Test Maps"));
    const mapfixture::SharedMapServices services({{MapTileSource::Kind::mbtiles, file}, QString(), false});
    const QColor expected = tileUnderCorner();

    // No geocoder is given here, so any address comes from the program's own service.
    const auto lists = reelmappanels::collectCompilationMapEntries(oneClip());
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 2u);
    for (const CompilationMapEntry &entry : lists[0]) {
        ASSERT_FALSE(entry.image.isNull());
        EXPECT_TRUE(near(entry.image.pixel(8, 8), expected))
            << QColor::fromRgba(entry.image.pixel(8, 8)).name().toStdString();
        EXPECT_EQ(entry.attribution, QStringLiteral("© Test Maps"));
    }
    // The route leaves the car northwards in its blue.
    const QColor route = QColor::fromRgba(qUnpremultiply(lists[0][0].image.pixel(110, 95)));
    // Pixel (110, 95) lies just north of the panel centre, on the route line, which must be
    // clearly blue.
    EXPECT_GT(route.blue(), route.red() + 60);

    auto box = std::make_shared<CompilationMapEntriesBox>();
    std::atomic<bool> cancelled{false};
    // The preview path fills a box instead of returning lists, and must draw the same tile and
    // credit.
    reelmappanels::renderCompilationMapEntries({box}, oneClip(), cancelled);
    const auto previewed = box->entries();
    ASSERT_EQ(previewed.size(), 2u);
    EXPECT_TRUE(near(previewed[0].image.pixel(8, 8), expected));
    EXPECT_EQ(previewed[0].attribution, QStringLiteral("© Test Maps"));
}

TEST(ReelMapTilesTest, WithoutAStreetMapThePanelsKeepTheGridAndNoCredit)
{
    const auto lists = reelmappanels::collectCompilationMapEntries(oneClip());
    ASSERT_EQ(lists[0].size(), 2u);
    EXPECT_TRUE(lists[0][0].attribution.isEmpty());
    // With no tile source set, the corner must not match the tile colour.
    EXPECT_FALSE(near(lists[0][0].image.pixel(8, 8), tileUnderCorner()));
}

TEST(ReelMapTilesTest, TheProgramsAddressServiceIsUsedWhenNoneIsGiven)
{
    // Every request gets the same JSON address, which the panel turns into "road\ncity".
    MapTestServer server([](const MapTestServer::Request &) {
        MapTestServer::Reply r;
        r.body = R"({"address":{"road":"Bahnhofstrasse","city":"Zürich"}})";
        return r;
    });
    QTemporaryDir cache;
    // The answer cache goes to a temporary folder so no stored address comes from or leaks into
    // other tests. It is cleared at the end.
    MapServices::shared().setCacheRoot(cache.path());
    const mapfixture::SharedMapServices services({{}, server.base(), true});
    const auto lists = reelmappanels::collectCompilationMapEntries(oneClip());
    ASSERT_EQ(lists[0].size(), 2u);
    EXPECT_EQ(lists[0][0].address, QStringLiteral("Bahnhofstrasse\nZürich"));
    // Only one request reaches the server for both steps.
    EXPECT_EQ(server.requests(), 1);
    // Queued events run before the server and the cache root are torn down.
    QCoreApplication::processEvents();
    MapServices::shared().setCacheRoot(QString());
}

} // namespace reel_map_tiles_test
