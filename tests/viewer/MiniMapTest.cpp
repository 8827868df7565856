#include "platform/Scheduler.h"
#include "support/GoldenImage.h"
#include "viewer/MiniMapModel.h"
#include "viewer/MiniMapPainter.h"
#include "viewer/MiniMapRouteLayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mini_map_test
{

namespace
{

// Answers only when told to, like a lookup over the network would.
class FakeGeocoder : public ReverseGeocoder
{
  public:
    void reverseGeocode(const GeoCoordinate &position, Completion completion) override
    {
        requests.push_back(position);
        pending.push_back(std::move(completion));
    }
    void answer(ReverseGeocoder::Answer a)
    {
        auto c = std::move(pending.front());
        pending.erase(pending.begin());
        c(std::move(a));
    }
    std::vector<GeoCoordinate> requests;
    std::vector<Completion> pending;
};

TelemetrySample at(double lat, double lon, double speed = 50, double heading = 10)
{
    TelemetrySample s;
    s.latitude = lat;
    s.longitude = lon;
    s.speedKMH = speed;
    s.heading = heading;
    return s;
}

ReverseGeocoder::Answer placemark(const char *street, const char *city)
{
    ReverseGeocoder::Answer a;
    ReverseGeocoder::Placemark p;
    if (street)
        p.thoroughfare = QString::fromUtf8(street);
    if (city)
        p.locality = QString::fromUtf8(city);
    a.placemarks.push_back(p);
    return a;
}

} // namespace

TEST(MiniMap, RouteAndCurrentPosition)
{
    std::vector<TelemetrySample> samples = {at(0, 0),
                                            at(52.1, 4.3),
                                            at(0, 4.4),
                                            at(std::nan(""), 4.5),
                                            at(52.2, std::numeric_limits<double>::infinity()),
                                            at(95, 4.6)};
    const auto route = MiniMapModel::route(samples);
    ASSERT_EQ(route.size(), 2u);
    EXPECT_EQ(route[1], (GeoCoordinate{0, 4.4})); // latitude 0 with a longitude counts

    EXPECT_EQ(MiniMapModel::currentPosition(at(1, 2), 5.0, 6.0), (GeoCoordinate{1, 2}));
    EXPECT_EQ(MiniMapModel::currentPosition(at(0, 0), 5.0, 6.0), (GeoCoordinate{5, 6}));
    EXPECT_EQ(MiniMapModel::currentPosition(std::nullopt, 5.0, 6.0), (GeoCoordinate{5, 6}));
    EXPECT_FALSE(MiniMapModel::currentPosition(std::nullopt, 5.0, std::nullopt));
    EXPECT_FALSE(MiniMapModel::currentPosition(std::nullopt, 0.0, 0.0));
    EXPECT_FALSE(MiniMapModel::currentPosition(at(std::nan(""), 1), std::nan(""), 3.0));
}

TEST(MiniMap, CameraPhases)
{
    FakeGeocoder geocoder;
    ManualScheduler time;
    MiniMapModel model(geocoder, time);
    EXPECT_FALSE(model.cameraAt(time.nowSeconds())); // automatic
    model.viewShown(48.0, 11.0);
    ASSERT_TRUE(model.mapPosition());
    EXPECT_EQ(model.mapPosition()->camera, (MapCamera{{48, 11}, 1500, 0}));
    EXPECT_FALSE(model.mapInitialized());

    model.telemetryChanged(at(48.001, 11.001, 50, 30));
    EXPECT_TRUE(model.mapInitialized());
    EXPECT_TRUE(model.mapZoomingIn());
    EXPECT_EQ(model.mapPosition()->camera, (MapCamera{{48.001, 11.001}, 750, 30}));
    EXPECT_DOUBLE_EQ(model.mapPosition()->duration, 3.0);
    // Half way through the zoom the camera lies between the two.
    const auto mid = model.cameraAt(time.nowSeconds() + 1.5);
    ASSERT_TRUE(mid);
    EXPECT_GT(mid->distance, 750);
    EXPECT_LT(mid->distance, 1500);

    // During the zoom nothing moves and nothing is looked up.
    time.advance(1);
    model.telemetryChanged(at(48.01, 11.01));
    EXPECT_EQ(model.mapPosition()->camera.centre, (GeoCoordinate{48.001, 11.001}));
    EXPECT_TRUE(geocoder.requests.empty());

    time.advance(2.0); // the zoom ends: the first sample is looked up at any speed
    EXPECT_FALSE(model.mapZoomingIn());
    ASSERT_EQ(geocoder.requests.size(), 1u);
    EXPECT_EQ(geocoder.requests[0], (GeoCoordinate{48.001, 11.001}));

    model.telemetryChanged(at(48.002, 11.002, 50, 90));
    EXPECT_EQ(model.mapPosition()->camera, (MapCamera{{48.002, 11.002}, 750, 90}));
    EXPECT_DOUBLE_EQ(model.mapPosition()->duration, 0.05);
    // Samples without a position change nothing.
    model.telemetryChanged(at(0, 0));
    model.telemetryChanged(std::nullopt);
    EXPECT_EQ(model.mapPosition()->camera.centre, (GeoCoordinate{48.002, 11.002}));
}

TEST(MiniMap, GeocodingGates)
{
    const GeoCoordinate last{50, 8};
    struct Case {
        double since;
        double moved;
        double speed;
        bool expected;
    } cases[] = {
        // 0.0006° of latitude is 67 m, 0.0007° 78 m: the street may have changed only past 75 m.
        {2.5, 0.0006, 50, false}, {2.5, 0.0007, 50, true}, {1.9, 0.01, 50, false},
        {2.0, 0.01, 50, true},    {5.0, 0.01, 1.5, false}, {5.0, 0.01, std::nan(""), false},
    };
    const auto ask = AddressLookupRule::Decision{AddressLookupRule::Action::ask, 0};
    for (const auto &c : cases)
        EXPECT_EQ(MiniMapModel::geocodeDecision(100 + c.since, 100, last, at(50 + c.moved, 8, c.speed)) ==
                      ask,
                  c.expected)
            << c.since << " " << c.moved << " " << c.speed;
    // The very first lookup happens at any speed.
    EXPECT_EQ(MiniMapModel::geocodeDecision(100, -1e300, std::nullopt, at(50, 8, 0)), ask);
    // Past the gates, an answer held for a place within 30 m stands in for a request.
    const GeoCoordinate held[] = {{50.01, 8}, {50.0102, 8}};
    EXPECT_EQ(MiniMapModel::geocodeDecision(105, 100, last, at(50.01004, 8, 50), held),
              (AddressLookupRule::Decision{AddressLookupRule::Action::reuse, 0}));
}

TEST(MiniMap, AnswersSetTheLabelsErrorsChangeNothingLateAnswersStillLand)
{
    FakeGeocoder geocoder;
    ManualScheduler time;
    MiniMapModel model(geocoder, time);
    model.telemetryChanged(at(48, 11));
    time.advance(3);
    ASSERT_EQ(geocoder.pending.size(), 1u);
    geocoder.answer(placemark("Leopoldstraße", "München"));
    EXPECT_EQ(model.mapStreetLabel(), QStringLiteral("Leopoldstraße"));
    EXPECT_EQ(model.mapCityLabel(), QStringLiteral("München"));

    time.advance(2.5);
    model.telemetryChanged(at(48.01, 11));
    ASSERT_EQ(geocoder.pending.size(), 1u);
    geocoder.answer({true, {}}); // error
    EXPECT_EQ(model.mapStreetLabel(), QStringLiteral("Leopoldstraße"));
    time.advance(2.5);
    model.telemetryChanged(at(48.02, 11));
    geocoder.answer({}); // empty answer
    EXPECT_EQ(model.mapCityLabel(), QStringLiteral("München"));
    time.advance(2.5);
    model.telemetryChanged(at(48.03, 11));
    time.advance(2.5);
    model.telemetryChanged(at(48.04, 11)); // a second request before the first answers
    ASSERT_EQ(geocoder.pending.size(), 2u);
    geocoder.answer(placemark(nullptr, "Freising")); // late, still lands; the street becomes absent
    EXPECT_FALSE(model.mapStreetLabel());
    EXPECT_EQ(model.mapCityLabel(), QStringLiteral("Freising"));
}

// Playback over a street and back: a request only where the street may have changed, and on
// the way back the answers held for the places passed again, without asking.
TEST(MiniMap, DrivingBackTakesTheHeldAnswers)
{
    FakeGeocoder geocoder;
    ManualScheduler time;
    MiniMapModel model(geocoder, time);
    model.telemetryChanged(at(48, 11));
    time.advance(3);
    ASSERT_EQ(geocoder.pending.size(), 1u);
    geocoder.answer(placemark("Erste Straße", "München"));
    // 0.0001° of latitude is about 11 m: samples every 2.5 s, 33 m apart.
    for (int i = 1; i <= 9; ++i) {
        time.advance(2.5);
        model.telemetryChanged(at(48 + i * 0.0003, 11));
        if (!geocoder.pending.empty())
            geocoder.answer(placemark(i < 5 ? "Erste Straße" : "Zweite Straße", "München"));
    }
    // Asked at 0, 100, 200 and 300 m (67 m on is not yet far enough).
    ASSERT_EQ(geocoder.requests.size(), 4u);
    EXPECT_EQ(model.mapStreetLabel(), QStringLiteral("Zweite Straße"));
    // Back to the start: nothing more is asked, and the first street is shown again.
    for (int i = 8; i >= 0; --i) {
        time.advance(2.5);
        model.telemetryChanged(at(48 + i * 0.0003, 11));
    }
    EXPECT_EQ(geocoder.requests.size(), 4u);
    EXPECT_EQ(model.mapStreetLabel(), QStringLiteral("Erste Straße"));
}

TEST(MiniMap, AnswerAfterTheModelIsGoneIsDropped)
{
    FakeGeocoder geocoder;
    ManualScheduler time;
    auto model = std::make_unique<MiniMapModel>(geocoder, time);
    model->telemetryChanged(at(48, 11));
    time.advance(3);
    model.reset();
    ASSERT_EQ(geocoder.pending.size(), 1u);
    geocoder.answer(placemark("A", "B")); // must not touch the dead model
    time.advance(10);
}

TEST(MiniMap, PainterFrameFadeAndGolden)
{
    std::vector<GeoCoordinate> route;
    for (int i = 0; i < 60; ++i)
        route.push_back({48.137 + i * 0.00004, 11.575 + std::sin(i / 9.0) * 0.0006});
    const MapCamera camera{route[30], 750, 20};
    const QImage image = MiniMapPainter::render(camera, route, route[30]);
    ASSERT_EQ(image.size(), QSize(180, 180));
    // The car sits 15 points below the frame's centre (the map is 210 high, top-aligned).
    EXPECT_EQ(image.pixel(90, 105), qRgb(255, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);          // rounded, faded corner
    EXPECT_EQ(qAlpha(image.pixel(90, 70)), 255);      // opaque near the centre
    EXPECT_NEAR(qAlpha(image.pixel(90, 2)), 115, 10); // 88 of 117 out: fading, about 45 %
    // Without any position: the automatic view still draws a map.
    const QImage empty = MiniMapPainter::render(std::nullopt, {}, std::nullopt);
    EXPECT_EQ(qAlpha(empty.pixel(90, 90)), 255);
    golden::expectMatches(image, QStringLiteral("viewer"), QStringLiteral("mini-map"));
}

TEST(MiniMap, AddressIsPlainTextElidedToItsBox)
{
    const QString street =
        QStringLiteral("<b>Sehr</b> lange Straße\nmit Umbruch und noch viel mehr Text am Ende");
    const QStringList lines = MiniMapPainter::addressLines(street, QStringLiteral("City"), 120);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<b>Sehr</b>")))
        << lines[0].toStdString(); // literal markup
    EXPECT_FALSE(lines[0].contains(u'\n'));
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026)));
    EXPECT_EQ(lines[1], QStringLiteral("City"));
    EXPECT_TRUE(MiniMapPainter::addressLines(std::nullopt, QStringLiteral("  "), 120).isEmpty());
    EXPECT_TRUE(MiniMapPainter::addressLines(street, std::nullopt, 0).isEmpty());

    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        MiniMapPainter::paintAddress(painter, QRectF(10, 10, 120, 40), street, QStringLiteral("City"));
    }
    int inside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool in = x >= 10 && x < 130 && y >= 10 && y < 50;
            if (qAlpha(image.pixel(x, y)) > 0) {
                EXPECT_TRUE(in) << x << "," << y;
                inside += in;
            }
        }
    EXPECT_GT(inside, 50);
}

TEST(MiniMap, RouteLayerDrawsTheSamePictureAndOnlyWhenItMustAgain)
{
    // A drive of a few kilometres, one position per frame: what the camera follows.
    std::vector<GeoCoordinate> route;
    for (int i = 0; i < 6000; ++i)
        route.push_back({48.137 + i * 0.000004, 11.575 + std::sin(i / 900.0) * 0.004});
    MiniMapRouteLayer layer;
    layer.setRoute(route);
    auto maxDifference = [](const QImage &a, const QImage &b) {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        return worst;
    };
    // Following the car for a few hundred positions, turning with it: the route is drawn once,
    // and each frame shows what drawing it afresh shows (up to the resampling of its edges).
    int worstPixel = 0;
    size_t differentPixels = 0;
    for (int i = 3000; i < 3300; i += 3) {
        const MapCamera camera{route[size_t(i)], 750, double(i % 360)};
        const QImage cached = MiniMapPainter::render(camera, layer, route[size_t(i)], 1.0);
        const QImage fresh = MiniMapPainter::render(camera, route, route[size_t(i)], 1.0);
        ASSERT_EQ(cached.size(), fresh.size());
        worstPixel = std::max(worstPixel, maxDifference(cached, fresh));
        for (int y = 0; y < cached.height(); ++y)
            for (int x = 0; x < cached.width(); ++x)
                differentPixels += cached.pixel(x, y) != fresh.pixel(x, y);
    }
    EXPECT_EQ(layer.renderCount(), 1);
    // Only the anti-aliased rim of the 3-point line differs, and never by a whole colour.
    EXPECT_LT(worstPixel, 160);
    EXPECT_LT(differentPixels, size_t(100 * 180 * 180 / 20));
    // Far along the road, zoomed out past the band, or at another pixel scale: drawn again.
    MiniMapPainter::render(MapCamera{route[5800], 750, 0}, layer, std::nullopt, 1.0);
    EXPECT_EQ(layer.renderCount(), 2);
    MiniMapPainter::render(MapCamera{route[5800], 1500, 0}, layer, std::nullopt, 1.0);
    EXPECT_EQ(layer.renderCount(), 3);
    MiniMapPainter::render(MapCamera{route[5800], 1500, 0}, layer, std::nullopt, 2.0);
    EXPECT_EQ(layer.renderCount(), 4);
    MiniMapPainter::render(MapCamera{route[5800], 1400, 45}, layer, std::nullopt, 2.0);
    EXPECT_EQ(layer.renderCount(), 4);
    layer.setRoute(route);
    MiniMapPainter::render(MapCamera{route[5800], 1400, 45}, layer, std::nullopt, 2.0);
    EXPECT_EQ(layer.renderCount(), 5);
}

} // namespace mini_map_test
