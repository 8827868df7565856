/*
 * Tests MapProjection's mapping between coordinates and view points, and MapRenderer's drawing:
 * grid spacing, the dark snapshot, the route, the marker and the fade at several device pixel
 * ratios, the scale bar and a golden image. Pixel probes sit at points worked out through the
 * projection, so they follow the camera rather than fixed positions. Unusable input, whether NaN
 * or out-of-range coordinates or a broken camera, must still give finite output and leave the bad
 * points undrawn. The null reverse geocoder must answer during the call, with no placemarks.
 */
#include "platform/map/MapRenderer.h"
#include "platform/map/ReverseGeocoder.h"
#include "support/GoldenImage.h"

#include <vector>

namespace map_renderer_test
{

namespace
{

const GeoCoordinate kOslo{59.9139, 10.7522};

// A route going north then east from kOslo, about 300 m each way.
std::vector<GeoCoordinate> lRoute()
{
    // The first leg has 31 points, 0.00009° of latitude (about 10 m) apart, rising from 0.0027°
    // (about 300 m) south of kOslo. The second leg steps 0.00018° of longitude, also about 10 m
    // here, since cos(59.9°) ≈ 0.5.
    std::vector<GeoCoordinate> route;
    for (int i = 0; i <= 30; ++i)
        route.push_back({kOslo.latitude - 0.0027 + i * 0.00009, kOslo.longitude});
    for (int i = 1; i <= 30; ++i)
        route.push_back({kOslo.latitude, kOslo.longitude + i * 0.00018});
    return route;
}

bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    // The tolerance is absolute and applies to each axis separately.
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance;
}

} // namespace

TEST(MapProjection, CentreLandsMidViewAndHeadingPointsUp)
{
    const QSizeF size(200, 100);
    for (double heading : {0.0, 37.0, 90.0, 180.0, -120.0}) {
        const MapProjection projection({kOslo, 500, heading}, size);
        EXPECT_TRUE(near(projection.point(kOslo), QPointF(100, 50)));
        // A point 100 m ahead along the heading lies straight above the centre.
        const double metres = 100;
        // A degree of latitude is taken as 111320 m, and a degree of longitude shrinks by
        // cos(latitude). At heading 90 the whole offset is longitude: 100 / (111320 × 0.501) ≈
        // 0.00179°.
        const double rad = heading * M_PI / 180;
        const GeoCoordinate ahead{kOslo.latitude + metres * std::cos(rad) / 111320.0,
                                  kOslo.longitude + metres * std::sin(rad) /
                                                        (111320.0 * std::cos(kOslo.latitude * M_PI / 180))};
        const QPointF p = projection.point(ahead);
        EXPECT_NEAR(p.x(), 100, 0.5) << heading;
        // Screen y grows downward, so a point ahead lies above the centre's y of 50.
        EXPECT_LT(p.y(), 50 - 10) << heading;
        // Screen distance matches the scale.
        EXPECT_NEAR(std::hypot(p.x() - 100, p.y() - 50) * projection.metresPerPixel(), metres, 1.5)
            << heading;
        // And back.
        const GeoCoordinate back = projection.coordinate(p);
        EXPECT_NEAR(back.latitude, ahead.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, ahead.longitude, 1e-9);
    }
}

TEST(MapProjection, SmallerSideSpansTheGroundOfTheDistance)
{
    const MapProjection projection({kOslo, 500, 0}, QSizeF(220, 220));
    // The 220-px side is the smaller side, so metresPerPixel × 220 must equal the ground span for
    // distance 500.
    EXPECT_DOUBLE_EQ(projection.metresPerPixel() * 220, MapProjection::groundSpan(500));
}

TEST(MapProjection, NonFiniteCameraFallsBackToAUsableOne)
{
    // Every camera field is unusable: NaN latitude, a longitude of 1e9, distance -5 and an
    // infinite heading.
    const MapProjection projection({{std::nan(""), 1e9}, -5, std::numeric_limits<double>::infinity()},
                                   QSizeF(100, 100));
    const QPointF p = projection.point({0, 0});
    EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    // Point {0, 0} landing mid-view means the fallback camera is centred there.
    EXPECT_TRUE(near(p, QPointF(50, 50)));
}

TEST(MapRenderer, GridSpacingGivesFourToTenLines)
{
    for (double span : {50.0, 133.0, 400.0, 600.0, 1200.0, 9000.0}) {
        const double spacing = MapRenderer::gridSpacing(span);
        // Span divided by spacing is the number of lines across the view.
        EXPECT_GE(span / spacing, 3.9) << span;
        EXPECT_LE(span / spacing, 10.1) << span;
    }
    EXPECT_GT(MapRenderer::gridSpacing(std::nan("")), 0);
}

TEST(MapRenderer, SnapshotIsDarkButNeverEmpty)
{
    const QImage image = MapRenderer::snapshot({kOslo, 500, 20}, QSize(220, 220));
    ASSERT_EQ(image.size(), QSize(220, 220));
    QSet<QRgb> colours;
    // Every third pixel is sampled, 74 × 74 in all, and each must be opaque and dark.
    for (int y = 0; y < 220; y += 3)
        for (int x = 0; x < 220; x += 3) {
            const QRgb c = image.pixel(x, y);
            EXPECT_EQ(qAlpha(c), 255);
            EXPECT_LT(qGray(c), 80);
            colours.insert(c);
        }
    EXPECT_GT(colours.size(), 2) << "grid lines expected over the background";
    // A zero side and a side of 100000 px both give a null image.
    EXPECT_TRUE(MapRenderer::snapshot({kOslo, 500, 0}, QSize(0, 10)).isNull());
    EXPECT_TRUE(MapRenderer::snapshot({kOslo, 500, 0}, QSize(100000, 10)).isNull());
}

// The route seen from 750 m over Oslo, heading north, with the position marker at the centre.
MapRenderer::Scene markedRoute(const std::vector<GeoCoordinate> &route)
{
    MapRenderer::Scene scene;
    scene.camera = {kOslo, 750, 0};
    scene.route = route;
    scene.marker = MapRenderer::Marker{kOslo};
    return scene;
}

TEST(MapRenderer, RouteMarkerAndFadeProbes)
{
    const auto route = lRoute();
    MapRenderer::Scene scene = markedRoute(route);
    const QImage image = MapRenderer::render(scene, QSize(180, 180));
    // Marker: white core at the centre, blue ring 5 px out.
    EXPECT_EQ(image.pixel(90, 90), qRgb(255, 255, 255));
    EXPECT_EQ(QColor(image.pixel(90, 85)).blue(), 255);
    // Route: the northbound leg below the centre (south is down with heading 0).
    const MapProjection projection(scene.camera, QSizeF(180, 180));
    // route[10] is on the northbound leg, about 200 m south of kOslo, so it is drawn below the
    // centre.
    const QPointF south = projection.point(route[10]);
    const QColor onRoute(image.pixel(south.toPoint()));
    EXPECT_GT(onRoute.blue(), 200);
    EXPECT_GT(onRoute.green(), 120);

    // Fade: opaque inside 45 % of the radius, transparent beyond it.
    scene.fade = MapRenderer::Fade{std::nullopt, 117, 0.45};
    const QImage faded = MapRenderer::render(scene, QSize(180, 180));
    // 50 px out is inside 52.7 px, so fully opaque.
    EXPECT_EQ(qAlpha(faded.pixel(90 + 50, 90)), 255);
    // 85 px out lies between 52.7 and 117 px, so partly faded.
    EXPECT_LT(qAlpha(faded.pixel(90 + 85, 90)), 140);
    EXPECT_EQ(qAlpha(faded.pixel(1, 1)), 0); // corner lies 127 px out
}

TEST(MapRenderer, EveryScaleDrawsTheSamePicture)
{
    // Below one device pixel per pixel as well as above: a small export's map panel is drawn at
    // well under one.
    const auto route = lRoute();
    MapRenderer::Scene scene = markedRoute(route);
    scene.fade = MapRenderer::Fade{std::nullopt, 117, 0.45};
    const MapProjection projection(scene.camera, QSizeF(180, 180));
    const QPointF south = projection.point(route[10]);
    for (const double scale : {0.5, 2.0 / 3.0, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = MapRenderer::render(scene, QSize(180, 180), scale);
        // The image side in device pixels: 90 at 0.5, 120 at 2/3, 180 at 1 and 360 at 2.
        const int n = int(std::lround(180 * scale));
        ASSERT_EQ(image.size(), QSize(n, n));
        EXPECT_EQ(image.devicePixelRatio(), scale);
        const int c = int(90 * scale);
        EXPECT_GT(qGray(image.pixel(c, c)), 220) << "the marker's core at the centre";
        // The probe point is scaled with the image, so it stays on route[10] at every scale.
        const QColor onRoute(image.pixel((south * scale).toPoint()));
        EXPECT_GT(onRoute.blue(), onRoute.red() + 80) << "the route south of the car";
        // 140 view pixels across is 50 px right of the centre, inside the opaque part of the fade.
        EXPECT_EQ(qAlpha(image.pixel(int(140 * scale), c)), 255);
        EXPECT_EQ(qAlpha(image.pixel(n - 1, n - 1)), 0); // the corner is faded out
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
}

TEST(MapRenderer, UnusableCoordinatesAreLeftOut)
{
    std::vector<GeoCoordinate> route = lRoute();
    // A NaN latitude and a latitude of 1e9 go into the route; neither is a place on Earth.
    route.insert(route.begin() + 5, GeoCoordinate{std::nan(""), 10});
    route.insert(route.begin() + 9, GeoCoordinate{1e9, 10});
    MapRenderer::Scene scene;
    scene.camera = {kOslo, 750, 0};
    scene.route = route;
    scene.marker = MapRenderer::Marker{{std::nan(""), 0}};
    const QImage image = MapRenderer::render(scene, QSize(180, 180));
    EXPECT_NE(image.pixel(90, 90), qRgb(255, 255, 255)); // no marker drawn
}

TEST(MapRenderer, MapGolden)
{
    const auto route = lRoute();
    MapRenderer::Scene scene;
    scene.camera = {kOslo, 750, 30};
    scene.route = route;
    // route[40] is ten points along the eastbound leg, about 100 m east of kOslo, and heading 90
    // turns the marker east.
    scene.marker = MapRenderer::Marker{route[40]};
    scene.marker->heading = 90;
    scene.fade = MapRenderer::Fade{std::nullopt, 117, 0.45};
    golden::expectMatches(MapRenderer::render(scene, QSize(180, 180)), QStringLiteral("platform"),
                          QStringLiteral("map"));
}

TEST(ReverseGeocoder, NullGeocoderAnswersAtOnceWithNoAddress)
{
    NullReverseGeocoder geocoder;
    bool answered = false;
    // The callback runs inside reverseGeocode, so answered is already true when the call returns.
    geocoder.reverseGeocode(kOslo, [&](ReverseGeocoder::Answer answer) {
        answered = true;
        EXPECT_FALSE(answer.failed);
        EXPECT_TRUE(answer.placemarks.empty());
    });
    EXPECT_TRUE(answered);
}

TEST(MapRenderer, ScaleBarShowsARoundDistance)
{
    EXPECT_EQ(MapRenderer::scaleBarMetres(1.0, 220), 50);
    EXPECT_EQ(MapRenderer::scaleBarMetres(3.0, 220), 100);
    EXPECT_EQ(MapRenderer::scaleBarMetres(20.0, 220), 1000);
    // A NaN first argument gives 0, so there is no bar to draw.
    EXPECT_EQ(MapRenderer::scaleBarMetres(std::nan(""), 220), 0);
    MapRenderer::Scene scene;
    scene.camera = {kOslo, 500, 0};
    scene.scaleBar = true;
    const QImage image = MapRenderer::render(scene, QSize(220, 220));
    // A grey above 150 stands out from the map, whose snapshot stays below 80.
    EXPECT_GT(qGray(image.pixel(20, 220 - 8)), 150); // the bar along the bottom edge
}

} // namespace map_renderer_test
