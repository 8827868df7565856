// The one path that makes an export's map pictures: which positions it draws, how big, and how
// addresses reach them.

#include "viewer/export/ExportMapPhase.h"
#include "platform/map/ReverseGeocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace export_map_phase_test
{

namespace
{
// Builds a sample with only time, position and a fixed heading of 30 set, so a test's position
// alone decides whether the sample counts.
TelemetrySample mapPhaseSampleAt(double seconds, double lat, double lon)
{
    TelemetrySample s;
    s.time = MediaTime::fromSeconds(seconds);
    s.latitude = lat;
    s.longitude = lon;
    s.heading = 30;
    return s;
}

// Answers every request at once, within the call, with the same two address lines. The test below
// expects them joined with a newline.
class MapPhaseFixedGeocoder : public ReverseGeocoder
{
  public:
    void reverseGeocode(const GeoCoordinate &, Completion completion) override
    {
        completion({false, {{QStringLiteral("Long Lane"), QStringLiteral("Dover")}}});
    }
};
} // namespace

TEST(ExportMapPhase, PositionsThatCannotBeDrawnAreSkipped)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        double lat;
        double lon;
        bool usable;
    };
    // A position of exactly 0, 0 counts as no fix. Values that are not finite, or that lie beyond
    // ±90 latitude or ±180 longitude, are rejected too.
    for (const Case &c : std::vector<Case>{{"a fix", 47.3, 8.5, true},
                                           {"no fix", 0, 0, false},
                                           {"not a number", std::nan(""), 8.5, false},
                                           {"infinite", 47.3, inf, false},
                                           {"beyond the pole", 91, 8.5, false},
                                           {"beyond the date line", 47.3, -180.5, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportMapPhase::hasUsablePosition(mapPhaseSampleAt(0, c.lat, c.lon)), c.usable);
    }

    // Seconds 0-1 have no position, 2 a bad one, 3 and 9 good ones: every step takes the nearest
    // good one, and the route holds only good ones.
    ExportMapPhase phase;
    phase.telemetry = {mapPhaseSampleAt(0, 0, 0), mapPhaseSampleAt(1, 0, 0),
                       mapPhaseSampleAt(2, std::nan(""), 1), mapPhaseSampleAt(3, 47.3, 8.5),
                       mapPhaseSampleAt(9, 47.4, 8.6)};
    phase.rangeEndSeconds = 10;
    // A 10 s range in 2.5 s steps gives steps at 0, 2.5, 5 and 7.5. At 7.5 the sample at 9 is 1.5
    // s away and the one at 3 is 4.5 s away, so the last step takes 47.4.
    phase.refreshInterval = 2.5;
    std::vector<size_t> routes;
    // Replaces the drawing with a stub that records each step's route length and checks that no
    // unusable position reached the route.
    phase.snapshotter = [&](const GeoCoordinate &, double, std::span<const GeoCoordinate> route, int) {
        routes.push_back(route.size());
        for (const GeoCoordinate &c : route)
            EXPECT_TRUE(c.isValid() && c.latitude != 0);
        return QImage();
    };
    const std::vector<MapEntry> entries = phase.run();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].coord.latitude, 47.3);
    EXPECT_EQ(entries[2].coord.latitude, 47.3); // 5 s: 3 is nearer than 9
    EXPECT_EQ(entries[3].coord.latitude, 47.4);
    // Each of the four steps got the whole route of the two good positions, not a route cut at the
    // step's time.
    EXPECT_EQ(routes, std::vector<size_t>(4, 2u));

    // Nothing usable in the range: no entries.
    phase.telemetry = {mapPhaseSampleAt(0, 0, 0), mapPhaseSampleAt(1, std::nan(""), 0)};
    // With no usable sample, both the full run and a single moment give nothing.
    EXPECT_TRUE(phase.run().empty());
    EXPECT_FALSE(phase.entryAt(0));
}

TEST(ExportMapPhase, PicturesAreSizedToThePanelAtTheExportsScale)
{
    ExportMapPhase phase;
    for (int i = 0; i <= 20; ++i)
        phase.telemetry.push_back(mapPhaseSampleAt(i * 0.1, 51.1 + i * 2e-5, 1.3 + i * 1e-5));
    // Twenty-one samples 0.1 s apart over a 2 s range, in 0.5 s steps: steps at 0, 0.5, 1 and 1.5.
    phase.rangeEndSeconds = 2;
    phase.refreshInterval = 0.5;
    struct Case {
        int frameWidth;
        int side;
    };
    // The side grows with the frame width from 220 at 1920. At 2560 that is 293.33, and the
    // expected side is 293.
    for (const Case c : {Case{960, 110}, Case{1920, 220}, Case{2560, 293}, Case{3840, 440}}) {
        SCOPED_TRACE(c.frameWidth);
        EXPECT_EQ(ExportMapPhase::panelPixels(c.frameWidth), c.side);
        phase.pixelSize = ExportMapPhase::panelPixels(c.frameWidth);
        const std::vector<MapEntry> entries = phase.run();
        ASSERT_EQ(entries.size(), 4u);
        for (const MapEntry &e : entries) {
            EXPECT_EQ(e.image.size(), QSize(c.side, c.side));
            // A single moment (as `vp-inspect overlay` asks for it) gets the same picture.
            const std::optional<MapEntry> one = phase.entryAt(e.outputTime);
            ASSERT_TRUE(one);
            EXPECT_TRUE(one->image == e.image);
            EXPECT_EQ(one->coord.latitude, e.coord.latitude);
        }
    }
    // Larger frames draw the same ground in more detail, not a stretched small picture.
    phase.pixelSize = 440;
    const QImage sharp = phase.entryAt(1)->image;
    phase.pixelSize = 220;
    // The 220 picture of the same moment, scaled up to 440, must differ from the picture drawn
    // directly at 440.
    const QImage stretched =
        phase.entryAt(1)->image.scaled(440, 440, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_FALSE(sharp == stretched);
}

TEST(ExportMapPhase, StepsAreBoundedWhateverTheInterval)
{
    ExportMapPhase phase;
    phase.telemetry = {mapPhaseSampleAt(0, 51.1, 1.3)};
    phase.rangeEndSeconds = 600;
    int made = 0;
    phase.snapshotter = [&](const GeoCoordinate &, double, std::span<const GeoCoordinate>, int) {
        ++made;
        return QImage();
    };
    // Each of these intervals falls back to 0.5 s, so a 600 s range gives 1200 steps, and the stub
    // runs once per step.
    for (const double interval : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(interval);
        phase.refreshInterval = interval; // reads as 0.5
        made = 0;
        EXPECT_EQ(phase.run().size(), 1200u);
        EXPECT_EQ(made, 1200);
    }
    // At 1e-9 s a 600 s range would hold 6e11 steps; the run gives 200000, so the step count has
    // an upper bound.
    phase.refreshInterval = 1e-9;
    EXPECT_EQ(phase.run().size(), 200000u);
}

TEST(ExportMapPhase, AddressesComeFromTheGeocoder)
{
    ExportMapPhase phase;
    phase.telemetry = {mapPhaseSampleAt(0, 51.1, 1.3)};
    phase.rangeEndSeconds = 1;
    phase.pixelSize = 32;
    MapPhaseFixedGeocoder geocoder;
    phase.geocoder = &geocoder;
    // With the interval left unset, the 1 s range gives two steps. Each step is drawn by the
    // built-in path, at 32 pixels, since no stub is set.
    const auto entries = phase.run();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].address, QStringLiteral("Long Lane\nDover"));
    EXPECT_EQ(entries[0].image.size(), QSize(32, 32));
    NullReverseGeocoder none;
    phase.geocoder = &none;
    // A geocoder that supplies nothing leaves the entry's address unset.
    EXPECT_FALSE(phase.run().front().address);
}

} // namespace export_map_phase_test
