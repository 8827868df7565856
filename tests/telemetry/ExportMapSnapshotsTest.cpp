/*
 * Tests the helpers that prepare the export's map panel. refreshInterval replaces refresh
 * intervals that cannot step with 0.5 s, and snapshotTimes lists output times from 0 up to, but
 * not including, the duration. hasUsablePosition rejects null, non-finite and out-of-range
 * coordinates. makeEntries pairs each snapshot time with a usable position nearby, a square map
 * picture and, when given a geocoder, an address. drivingInputs builds a one-segment, one-minute
 * edit from the samples, and FixedGeocoder gives every lookup the same two address lines.
 */
#include "OverlayTestFrames.h"

#include "platform/map/ReverseGeocoder.h"
#include "telemetry/overlay/ExportMapSnapshots.h"

#include <cmath>
#include <limits>

using namespace overlaytest;

namespace
{

// The segment starts at zero over 60 s of source, so the samples' times are also output times.
ExportOverlayInputs drivingInputs(std::vector<TelemetrySample> samples)
{
    ExportOverlayInputs in;
    EditSegment seg;
    seg.id = QUuid::createUuid();
    seg.startTime = MediaTime::zero();
    seg.cameraLabel = QStringLiteral("Front");
    in.segments = {seg};
    in.sourceDuration = MediaTime::fromSeconds(60);
    in.telemetryEntries = TelemetryEntry::fromSamples(samples);
    return in;
}

// Takes the sample sampleAt gives for t and overrides only its latitude and longitude.
TelemetrySample at(double t, double lat, double lon)
{
    TelemetrySample s = sampleAt(t);
    s.latitude = lat;
    s.longitude = lon;
    return s;
}

class FixedGeocoder : public ReverseGeocoder
{
  public:
    void reverseGeocode(const GeoCoordinate &, Completion completion) override
    {
        // The test below expects these two lines joined by a newline as the entry's address.
        completion({false, {{QStringLiteral("Long Lane"), QStringLiteral("Dover")}}});
    }
};

} // namespace

TEST(ExportMapSnapshots, RefreshIntervalsThatCannotStepCountAsHalfASecond)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double configured;
        double used;
    } cases[] = {{2, 2}, {0.25, 0.25}, {0, 0.5}, {-1, 0.5}, {std::nan(""), 0.5}, {inf, 0.5}, {-inf, 0.5}};
    // Zero, negative, NaN and both infinities all become 0.5 s; finite positive intervals such as
    // 0.25 pass through unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(exportmap::refreshInterval(c.configured), c.used) << c.configured;
    // The end is excluded: 2 s at 0.5 s steps gives four times, and a duration shorter than one
    // step still gives time 0.
    EXPECT_EQ(exportmap::snapshotTimes(2.0, 0.5), (std::vector<double>{0, 0.5, 1.0, 1.5}));
    EXPECT_EQ(exportmap::snapshotTimes(1.0, 0), (std::vector<double>{0, 0.5}));
    EXPECT_EQ(exportmap::snapshotTimes(1.0, std::nan("")), (std::vector<double>{0, 0.5}));
    EXPECT_EQ(exportmap::snapshotTimes(0.1, 5), (std::vector<double>{0}));
    // A zero or NaN duration gives no times at all, whatever the interval.
    EXPECT_TRUE(exportmap::snapshotTimes(0, 0.5).empty());
    EXPECT_TRUE(exportmap::snapshotTimes(std::nan(""), 0.5).empty());
    // 1e12 s at 1e-9 s steps would be about 1e21 times; the list comes back capped at 200000.
    EXPECT_EQ(exportmap::snapshotTimes(1e12, 1e-9).size(), 200000u);
}

TEST(ExportMapSnapshots, PositionsThatCannotBeDrawnAreSkipped)
{
    EXPECT_TRUE(exportmap::hasUsablePosition(at(0, 47.3, 8.5)));
    // The point (0, 0) counts as no position, like a NaN, an infinite value or a latitude past 90.
    EXPECT_FALSE(exportmap::hasUsablePosition(at(0, 0, 0)));
    EXPECT_FALSE(exportmap::hasUsablePosition(at(0, std::nan(""), 8.5)));
    EXPECT_FALSE(exportmap::hasUsablePosition(at(0, 47.3, std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(exportmap::hasUsablePosition(at(0, 91, 8.5)));

    // Seconds 0-1 have no position, 2 a bad one, 3 a good one; nothing is near second 20.
    const ExportOverlayInputs in = drivingInputs(
        {at(0, 0, 0), at(1, 0, 0), at(2, std::nan(""), 1), at(3, 47.3, 8.5), at(31, 47.4, 8.6)});
    // A 21 s output at a 10 s interval asks for snapshots at 0, 10 and 20, each a 64 px square
    // picture.
    const std::vector<MapEntry> entries = exportmap::makeEntries(in, 21, 10, 64);
    ASSERT_EQ(entries.size(), 2u); // 0 and 10 use the position at 3; 20 finds none within 10 s
    EXPECT_EQ(entries[0].outputTime, 0);
    EXPECT_EQ(entries[0].coord.latitude, 47.3);
    EXPECT_EQ(entries[1].outputTime, 10);
    EXPECT_EQ(entries[0].image.size(), QSize(64, 64));
    // With no geocoder passed, no address is looked up.
    EXPECT_FALSE(entries[0].address);
}

TEST(ExportMapSnapshots, AddressesComeFromTheGeocoder)
{
    const ExportOverlayInputs in = drivingInputs({at(0, 51.1, 1.3)});
    FixedGeocoder geocoder;
    // 1 s at 0.5 s steps gives entries at 0 and 0.5, and both use the single position at second 0.
    const auto entries = exportmap::makeEntries(in, 1, 0.5, 32, &geocoder);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].address, QStringLiteral("Long Lane\nDover"));
    NullReverseGeocoder none;
    // A geocoder that answers with nothing leaves the entry without an address.
    EXPECT_FALSE(exportmap::makeEntries(in, 1, 0.5, 32, &none).front().address);
}
