// The compact form a track keeps its samples in: every field comes back within its grid's step,
// a sample already on the grid comes back exactly, and values beyond a grid keep to its ends.

#include "telemetry/TelemetryRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace telemetry_record_test
{

using Gear = TelemetrySample::GearState;
using Autopilot = TelemetrySample::AutopilotState;

// Most fields carry more digits than their grids keep, so a round trip must round them. The states
// are set so the flag check below has nonzero bits.
TelemetrySample driving()
{
    return TelemetrySample{
        .id = QUuid::createUuid(),
        .time = MediaTime(36'123, 600),
        .speedKMH = 87.654321,
        .latitude = 37.774929512,
        .longitude = -122.419415523,
        .steeringAngle = -12.3456789f,
        .acceleratorPosition = 33.333333f,
        .brakeApplied = true,
        .blinkerLeft = false,
        .blinkerRight = true,
        .heading = 271.123456789,
        .gearState = Gear::drive,
        .autopilotState = Autopilot::autosteer,
        .accelX = -3.14159f,
        .accelY = 0.0049f,
        .accelZ = 9.80665f,
    };
}

// One field read as a double, so a single loop can check every field against its own tolerance.
struct FieldCase {
    const char *name;
    std::function<double(const TelemetrySample &)> read;
    double step; // the largest difference the grid allows; 0: exact
};

TEST(TelemetryRecordTest, EveryFieldComesBackWithinItsStep)
{
    // The heading's step grows with the value, about 2.7e-5° here; the speeds and accelerations
    // keep 0.005, half of a 0.01 step.
    const FieldCase cases[] = {
        {"time", [](const TelemetrySample &s) { return s.time.seconds(); }, 0},
        {"speedKMH", [](const TelemetrySample &s) { return s.speedKMH; }, 0.005},
        {"latitude", [](const TelemetrySample &s) { return s.latitude; }, 0.5e-7},
        {"longitude", [](const TelemetrySample &s) { return s.longitude; }, 0.5e-7},
        {"steeringAngle", [](const TelemetrySample &s) { return s.steeringAngle; }, 0},
        {"acceleratorPosition", [](const TelemetrySample &s) { return s.acceleratorPosition; }, 0.005},
        {"heading", [](const TelemetrySample &s) { return s.heading; }, 271.2 * 1e-7}, // a float's
        {"accelX", [](const TelemetrySample &s) { return s.accelX; }, 0.005},
        {"accelY", [](const TelemetrySample &s) { return s.accelY; }, 0.005},
        {"accelZ", [](const TelemetrySample &s) { return s.accelZ; }, 0.005},
        {"flags and states",
         [](const TelemetrySample &s) {
             // Packs the booleans into bits 0–2, the gear from bit 3 and Autopilot from bit 5, so
             // one exact comparison covers all five; driving() sets both states, so the
             // dereferences hold.
             return s.brakeApplied + 2 * s.blinkerLeft + 4 * s.blinkerRight + 8 * int(*s.gearState) +
                    32 * int(*s.autopilotState);
         },
         0},
    };
    const TelemetrySample sent = driving();
    constexpr int64_t base = 36'000;
    const QUuid id = QUuid::createUuid();
    // The identifier is the one handed to unpack, not the sample's own, as the next check shows.
    const TelemetrySample back = TelemetryRecord::pack(sent, base).unpack(base, id);
    EXPECT_EQ(back.id, id);
    // The factor 1.0001 lets an error of exactly half a step pass despite floating rounding, for
    // example 87.654321 to 87.65, off by 0.004321.
    for (const FieldCase &c : cases)
        EXPECT_LE(std::abs(c.read(back) - c.read(sent)), c.step * 1.0001) << c.name;
    // On the grid, the round trip is exact, and onGrid is the round trip.
    const TelemetrySample grid = TelemetryRecord::onGrid(sent);
    // A sample already on the grid survives pack and unpack unchanged, id and all, since equality
    // covers the identifier.
    EXPECT_EQ(TelemetryRecord::pack(grid, base).unpack(base, sent.id), grid);
    // The round trip of the raw sample equals onGrid of it except for the id, so the two round the
    // same way.
    EXPECT_EQ(back, [&] {
        TelemetrySample s = grid;
        s.id = id;
        return s;
    }());
    // Decimal values a car sends come back as the same numbers.
    EXPECT_EQ(grid.latitude, 37.7749295);
    EXPECT_EQ(grid.speedKMH, 87.65);
    EXPECT_EQ(grid.accelX, -3.14f);
}

TEST(TelemetryRecordTest, ValuesBeyondAGridKeepToItsEnds)
{
    struct Case {
        const char *name;
        std::function<void(TelemetrySample &)> set;
        std::function<bool(const TelemetrySample &)> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The speed grid runs from 0 to 655.35 (65535 steps of 0.01), and the acceleration grid
    // bottoms out at -327.68. A NaN speed or latitude comes back as 0.
    const Case cases[] = {
        {"negative speed", [](TelemetrySample &s) { s.speedKMH = -4; },
         [](const TelemetrySample &s) { return s.speedKMH == 0; }},
        {"speed past the grid", [](TelemetrySample &s) { s.speedKMH = 1e6; },
         [](const TelemetrySample &s) { return s.speedKMH == 655.35; }},
        {"speed not a number", [nan](TelemetrySample &s) { s.speedKMH = nan; },
         [](const TelemetrySample &s) { return s.speedKMH == 0; }},
        {"acceleration past the grid", [](TelemetrySample &s) { s.accelY = -1e9f; },
         [](const TelemetrySample &s) { return s.accelY == -327.68f; }},
        {"latitude not a number", [nan](TelemetrySample &s) { s.latitude = nan; },
         [](const TelemetrySample &s) { return s.latitude == 0; }},
        {"extreme positions", [](TelemetrySample &s) { s.latitude = -90, s.longitude = 180; },
         [](const TelemetrySample &s) { return s.latitude == -90 && s.longitude == 180; }},
        {"no gear, no Autopilot", [](TelemetrySample &s) { s.gearState.reset(), s.autopilotState.reset(); },
         [](const TelemetrySample &s) { return !s.gearState && !s.autopilotState; }},
        {"every state at its top",
         [](TelemetrySample &s) { s.gearState = Gear::neutral, s.autopilotState = Autopilot::tacc; },
         [](const TelemetrySample &s) {
             return s.gearState == Gear::neutral && s.autopilotState == Autopilot::tacc;
         }},
        {"a time before the part's first", [](TelemetrySample &s) { s.time = MediaTime(-90, 600); },
         [](const TelemetrySample &s) { return s.time == MediaTime(-90, 600); }},
        {"a time of another timescale", [](TelemetrySample &s) { s.time = MediaTime(7, 2); },
         [](const TelemetrySample &s) { return s.time == MediaTime(2100, 600); }},
        {"an invalid time", [](TelemetrySample &s) { s.time = MediaTime::invalid(); },
         [](const TelemetrySample &s) { return !s.time.isValid(); }},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh sample, so one change can't leak into the next.
        TelemetrySample sample = driving();
        c.set(sample);
        const TelemetrySample back = TelemetryRecord::pack(sample, 60).unpack(60, sample.id);
        EXPECT_TRUE(c.expected(back)) << c.name;
    }
}

// identifier(series, index) must give the same id at every call, distinct ids across 5000 indices,
// and a different id for another series.
TEST(TelemetryRecordTest, IdentifiersOfASeriesAreDistinctAndTheSameAtEveryAsk)
{
    std::set<QUuid> seen;
    for (size_t i = 0; i < 5000; ++i) {
        const QUuid id = TelemetryRecord::identifier(42, i);
        // The ids are computed, yet they must still report the random-UUID version.
        EXPECT_EQ(id.version(), QUuid::Random);
        EXPECT_EQ(id, TelemetryRecord::identifier(42, i));
        seen.insert(id);
    }
    // 5000 distinct entries in the set means no two indices of series 42 collided.
    EXPECT_EQ(seen.size(), 5000u);
    EXPECT_NE(TelemetryRecord::identifier(43, 0), TelemetryRecord::identifier(42, 0));
}

} // namespace telemetry_record_test
