/*
 * Checks sample::simulateDrive against the physics its frames claim: each test generates a drive
 * and walks its frames in order, comparing neighbouring frames. The helper metresBetween gives the
 * ground distance between two frames' positions, so position steps can be compared with speed.
 * Seeds fix the drive, so every check repeats exactly. Gear 2 is treated as reverse and gear 1 as
 * forward, which flips the signs of the longitudinal and lateral checks.
 */
#include "FootageBytes.h"
#include "sample/SampleFootage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace drive_simulation_test
{

using namespace sample;

namespace
{

// Haversine great-circle distance on a sphere of mean Earth radius 6371000 m; latitudes and the
// longitude difference are converted to radians first.
double metresBetween(const TelemetryFrame &a, const TelemetryFrame &b)
{
    const double r = 6371000;
    const double p1 = a.latitude * M_PI / 180, p2 = b.latitude * M_PI / 180;
    const double dp = p2 - p1, dl = (b.longitude - a.longitude) * M_PI / 180;
    const double h = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * r * std::asin(std::sqrt(h));
}

} // namespace

TEST(SimulateDrive, DeterministicPerSeedAndNumbered)
{
    // Arguments are frame count, frames per second, seed and the first sequence number: a and b
    // share seed 4, so every frame must match, while c's seed 5 must change at least one frame.
    const auto a = simulateDrive(500, 30, 4, 1000);
    const auto b = simulateDrive(500, 30, 4, 1000);
    const auto c = simulateDrive(500, 30, 5, 1000);
    ASSERT_EQ(a.size(), 500u);
    bool allSame = true, anyDiffers = false;
    for (size_t i = 0; i < a.size(); ++i) {
        allSame = allSame && footage::sameFrame(a[i], b[i]);
        anyDiffers = anyDiffers || !footage::sameFrame(a[i], c[i]);
        EXPECT_EQ(a[i].frameSeqNo, 1000 + i);
        EXPECT_EQ(a[i].version, 1u);
    }
    EXPECT_TRUE(allSame);
    EXPECT_TRUE(anyDiffers);
    // Zero frames or zero fps give an empty drive, and a single frame is still produced.
    EXPECT_TRUE(simulateDrive(0, 30, 1).empty());
    EXPECT_TRUE(simulateDrive(10, 0, 1).empty());
    EXPECT_EQ(simulateDrive(1, 30, 1).size(), 1u);
}

TEST(SimulateDrive, ScenarioShowsEveryPhase)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        // At 36 fps, 36 × 120 frames is two minutes, long enough for the whole scenario.
        const auto drive = simulateDrive(36 * 120, 36, seed); // two minutes
        std::vector<int64_t> gears;
        std::set<int64_t> autopilot;
        float topSpeed = 0;
        int leftBlink = 0, rightBlink = 0, brakes = 0;
        for (const auto &f : drive) {
            // Records gear changes only, so the list is the sequence of phases and not one entry
            // per frame.
            if (gears.empty() || gears.back() != f.gearState)
                gears.push_back(f.gearState);
            autopilot.insert(f.autopilotState);
            topSpeed = std::max(topSpeed, f.vehicleSpeedMPS);
            leftBlink += f.blinkerOnLeft;
            rightBlink += f.blinkerOnRight;
            brakes += f.brakeApplied;
            EXPECT_GE(f.vehicleSpeedMPS, 0);
            // Vertical acceleration stays near gravity, within ±0.6 m/s² for the bounce.
            EXPECT_NEAR(f.linearAccelZ, 9.81, 0.6);
            EXPECT_GE(f.headingDeg, 0);
            EXPECT_LT(f.headingDeg, 360);
            if (f.gearState == 0) {
                EXPECT_EQ(f.vehicleSpeedMPS, 0);
            }
            if (f.blinkerOnLeft || f.blinkerOnRight) {
                EXPECT_EQ(f.autopilotState, 0);
            }
        }
        // The car stands, reverses, stands, drives forward and stands again, for each of the three
        // seeds.
        EXPECT_EQ(gears, (std::vector<int64_t>{0, 2, 0, 1, 0})) << "seed " << seed;
        EXPECT_EQ(autopilot, (std::set<int64_t>{0, 1, 2, 3}));
        EXPECT_GT(topSpeed, 23);
        EXPECT_LT(topSpeed, 32);
        EXPECT_GT(leftBlink, 0);
        EXPECT_GT(rightBlink, 0);
        EXPECT_GT(brakes, 0);
    }
}

TEST(SimulateDrive, BlinkerComesOnBeforeTheSteeringTurns)
{
    const auto drive = simulateDrive(36 * 120, 36, 7);
    // drive.size() marks "not found yet"; only forward-gear frames are searched.
    size_t firstBlink = drive.size(), firstBigSteer = drive.size();
    for (size_t i = 0; i < drive.size(); ++i) {
        if (drive[i].gearState != 1)
            continue;
        if (firstBlink == drive.size() && (drive[i].blinkerOnLeft || drive[i].blinkerOnRight))
            firstBlink = i;
        if (firstBigSteer == drive.size() && std::abs(drive[i].steeringWheelAngle) > 45)
            firstBigSteer = i;
    }
    ASSERT_LT(firstBigSteer, drive.size());
    // firstBlink + 36 frames at 36 fps is one second; an unfound blink stays at drive.size() and
    // fails this check too.
    EXPECT_LT(firstBlink + 36, firstBigSteer); // at least a second of warning
}

TEST(SimulateDrive, TrackAndAccelerationsMatchTheMotion)
{
    // Long drives and the short ones tests use: the physics must hold for both.
    const struct {
        double fps;
        double seconds;
        double minLateral;
    } cases[] = {{36, 120, 1.0}, {36, 6, 0.2}, {10, 6, 0.2}, {24, 20, 0.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.seconds << " s");
        const double fps = c.fps;
        const auto drive = simulateDrive(int(fps * c.seconds), fps, 11);
        double maxLateral = 0;
        for (size_t i = 1; i < drive.size(); ++i) {
            const auto &prev = drive[i - 1];
            const auto &cur = drive[i];
            // Gears change only at a standstill.
            if (cur.gearState != prev.gearState) {
                EXPECT_EQ(prev.vehicleSpeedMPS, 0) << "frame " << i;
            }
            // The position moves by the distance the speed covers in one frame.
            EXPECT_NEAR(metresBetween(prev, cur), cur.vehicleSpeedMPS / fps,
                        0.01 + 0.01 * cur.vehicleSpeedMPS / fps)
                << "frame " << i;
            // Longitudinal acceleration is the change of speed (sign flips when reversing).
            const double dv = (cur.vehicleSpeedMPS - prev.vehicleSpeedMPS) * fps;
            const double forward = cur.gearState == 2 ? -cur.linearAccelX : cur.linearAccelX;
            if (cur.gearState != 0) {
                EXPECT_NEAR(forward, dv, 0.3) << "frame " << i;
            }
            // Lateral acceleration is speed times yaw rate (positive to the left, heading clockwise).
            double dh = cur.headingDeg - prev.headingDeg;
            // Wraps the heading change into ±180°: 359° then 1° gives −358, which becomes 2.
            dh = std::remainder(dh, 360.0);
            const double yaw = dh * M_PI / 180 * fps;
            const double direction = cur.gearState == 2 ? -1 : 1;
            // A left turn lowers a clockwise heading, so yaw is negative and lateral positive: 10
            // m/s at −0.1 rad/s gives 1.0 m/s² forward, the opposite in reverse.
            EXPECT_NEAR(cur.linearAccelY, -direction * cur.vehicleSpeedMPS * yaw, 0.3) << "frame " << i;
            maxLateral = std::max(maxLateral, std::abs(cur.linearAccelY));
            // Heading follows the direction of travel when moving forward.
            if (cur.gearState == 1 && cur.vehicleSpeedMPS > 5) {
                // Compass bearing of the step, clockwise from north; the longitude change is
                // scaled by cos(latitude) so east and north distances are comparable.
                const double bearing =
                    std::atan2((cur.longitude - prev.longitude) * std::cos(cur.latitude * M_PI / 180),
                               cur.latitude - prev.latitude) *
                    180 / M_PI;
                EXPECT_NEAR(std::remainder(bearing - cur.headingDeg, 360.0), 0, 0.5) << "frame " << i;
            }
        }
        EXPECT_GT(maxLateral, c.minLateral); // the turn is felt
        EXPECT_LT(maxLateral, 9.0);          // and stays car-like
    }
}

} // namespace drive_simulation_test
