/*
 * Tests the overlay's nearest-by-time lookups. The generic nearestIndex is checked against a plain
 * front-to-back scan over random sorted keys that include duplicates. nearestMapEntry is checked
 * for its tie rule and its clamping at both ends, and ExportOverlayRenderer::sampleFor for its
 * one-second window. SmoothedG is checked for its easing step. Wherever two candidates are equally
 * near, the earlier one is expected.
 */
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "telemetry/overlay/MapEntry.h"
#include "telemetry/overlay/NearestLookup.h"

#include <cmath>
#include <random>

namespace overlay_lookup_test
{

namespace
{

// What a front-to-back scan answers: a later element wins only when strictly nearer.
size_t scanNearest(const std::vector<double> &keys, double t)
{
    // Starting at 0 and replacing only on a strict "<" keeps the lowest index among duplicates and
    // equidistant keys. The callers here always pass at least one key, so index 0 always exists.
    size_t best = 0;
    for (size_t i = 1; i < keys.size(); ++i)
        if (std::abs(keys[i] - t) < std::abs(keys[best] - t))
            best = i;
    return best;
}

// The address is the time written as text, so a test can tell which entry came back by reading its
// address (time 2 gives "2").
std::vector<MapEntry> mapEntriesAt(std::initializer_list<double> times)
{
    std::vector<MapEntry> entries;
    for (double t : times) {
        MapEntry e;
        e.outputTime = t;
        e.address = QString::number(t);
        entries.push_back(e);
    }
    return entries;
}

} // namespace

TEST(NearestLookup, AgreesWithAFrontToBackScan)
{
    std::mt19937 rng(7);
    // Steps of 0, 0.5, 1 or 1.5 keep the keys non-decreasing and make every key a multiple of 0.5.
    // Such values are exact in binary, so a midpoint is exactly equidistant from its neighbours.
    std::uniform_int_distribution<int> step(0, 3); // 0 makes equal keys
    std::uniform_real_distribution<double> probe(-3, 40);
    for (int round = 0; round < 200; ++round) {
        std::vector<double> keys;
        double k = 0;
        // Lists run from 1 to 17 keys as the round advances.
        for (int i = 0, n = 1 + round % 17; i < n; ++i)
            keys.push_back(k += step(rng) * 0.5);
        for (int q = 0; q < 40; ++q) {
            // Half of the probes sit exactly between two keys, where ties are decided.
            const double t = q % 2 ? probe(rng) : keys[q % keys.size()] + 0.25 * (q % 3);
            // The identity projection lets the generic lookup run on plain doubles.
            const auto got = nearestIndex(keys, t, [](double v) { return v; });
            // A non-empty list must always yield an index.
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, scanNearest(keys, t)) << "t=" << t;
        }
    }
}

TEST(NearestLookup, EmptyListAndNotANumber)
{
    const std::vector<double> none;
    EXPECT_FALSE(nearestIndex(none, 1.0, [](double v) { return v; }));
    const std::vector<double> keys{1, 2, 3};
    // A NaN probe compares false against every key, so, like the reference scan, the lookup is
    // expected to stay on index 0.
    EXPECT_EQ(nearestIndex(keys, std::nan(""), [](double v) { return v; }), size_t{0});
}

TEST(NearestMapEntry, TiesKeepTheEarlierEntry)
{
    const auto entries = mapEntriesAt({0, 2, 4});
    const struct {
        double time;
        const char *address;
    } cases[] = {{2.9, "2"}, {3.0, "2"}, {3.1, "4"}, {-5, "0"}, {100, "4"}};
    for (const auto &c : cases)
        EXPECT_EQ(nearestMapEntry(entries, c.time)->address, QString::fromLatin1(c.address)) << c.time;

    const auto panels = mapEntriesAt({0, 5, 10});
    EXPECT_EQ(nearestMapEntry(panels, 2.4)->address, QStringLiteral("0"));
    // 2.5 lies exactly between 0 and 5, so the earlier entry "0" wins.
    EXPECT_EQ(nearestMapEntry(panels, 2.5)->address, QStringLiteral("0"));
    EXPECT_EQ(nearestMapEntry(panels, 2.6)->address, QStringLiteral("5"));
    EXPECT_EQ(nearestMapEntry(mapEntriesAt({7}), 1000)->address, QStringLiteral("7"));
    // An empty list yields no entry.
    EXPECT_FALSE(nearestMapEntry({}, 1));
}

TEST(ExportSampleChoice, OnlySamplesWithinOneSecond)
{
    std::vector<TelemetryEntry> entries(2);
    entries[0].sourceTime = 10;
    entries[1].sourceTime = 12;
    // 10.99 is 0.99 from the sample at 10, so it is inside the window. 11.0 is exactly 1.0 from
    // both samples and 13.0 is 1.0 from 12, and both give null, so only a distance strictly under
    // one second counts.
    EXPECT_EQ(ExportOverlayRenderer::sampleFor(entries, 10.99), &entries[0]);
    EXPECT_EQ(ExportOverlayRenderer::sampleFor(entries, 11.0), nullptr); // 1.0 s from both
    EXPECT_EQ(ExportOverlayRenderer::sampleFor(entries, 12.99), &entries[1]);
    EXPECT_EQ(ExportOverlayRenderer::sampleFor(entries, 13.0), nullptr);
    EXPECT_EQ(ExportOverlayRenderer::sampleFor(entries, 9.0), nullptr);
    EXPECT_EQ(ExportOverlayRenderer::sampleFor(entries, std::nan("")), nullptr);
    EXPECT_EQ(ExportOverlayRenderer::sampleFor({}, 10), nullptr);
    // With the second sample at 11, 10.5 is 0.5 from both, which exercises the tie.
    entries[1].sourceTime = 11;
    EXPECT_EQ(ExportOverlayRenderer::sampleFor(entries, 10.5), &entries[0]); // tie: the earlier
}

TEST(SmoothedG, EasesTowardTheSampleAndIgnoresValuesThatAreNotNumbers)
{
    SmoothedG g;
    TelemetrySample s;
    s.accelX = -9.81f;
    s.accelY = 19.62f;
    s.accelZ = 9.81f;
    // From the zero start, one update moves 15% of the way to the target. −9.81 on X reads as +1 g
    // (gx 0.15), 19.62 on Y as 2 g (gy 0.30), and 9.81 on Z as −1 (z −0.15).
    g.update(s);
    EXPECT_NEAR(g.gx, 0.15, 1e-6);
    EXPECT_NEAR(g.gy, 0.30, 1e-6);
    EXPECT_NEAR(g.z, -0.15, 1e-6);
    s.accelX = std::nanf("");
    s.accelY = std::numeric_limits<float>::infinity();
    g.update(s);
    EXPECT_NEAR(g.gx, 0.15, 1e-6);
    EXPECT_NEAR(g.gy, 0.30, 1e-6);
    // gx and gy hold, since NaN and infinity are skipped. z closes another 15% of its gap: −0.15 +
    // 0.15 × (−1 + 0.15) = −0.2775.
    EXPECT_NEAR(g.z, -0.2775, 1e-6);
}

} // namespace overlay_lookup_test
