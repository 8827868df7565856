#include "sample/SampleFootage.h"

#include <algorithm>
#include <cmath>

namespace sample
{

// Named apart from the other drive's helpers: the sample library compiles in one unit.
namespace scripted
{

constexpr double kWheelBase = 2.9;
constexpr double kSteeringRatio = 15;
constexpr double kMetresPerDegree = 111320.0;
constexpr double kGravity = 9.81;
constexpr double kStandard = 9.80665; // the g a reader divides by

// What the script asks for at one instant.
struct Command {
    double accel = 0;   // m/s², the speed's change (clamped at standing)
    double yawRate = 0; // rad/s, clockwise
    int64_t autopilot = 0;
    bool brake = false;
    int64_t gear = 1;
};

double bump(double t, double from, double to)
{
    if (t <= from || t >= to)
        return 0;
    return std::sin(M_PI * (t - from) / (to - from));
}

// Speeds of the moments drive, m/s.
constexpr double kCruise = 60 / 3.6;
constexpr double kAfterBraking = 30 / 3.6;
constexpr double kBrakingRate = 0.5 * kStandard;
constexpr double kBrakingStart = 12;
constexpr double kBrakingEnd = kBrakingStart + (kCruise - kAfterBraking) / kBrakingRate;
constexpr double kRecoverRate = 2.0;
constexpr double kRecoverEnd = kBrakingEnd + (kCruise - kAfterBraking) / kRecoverRate;
constexpr double kSwerveStart = 22, kSwerveEnd = 23, kSwerveBackEnd = 26;
constexpr double kSwerveYaw = 0.3; // rad/s at its peak: 5 m/s² at 60 km/h
constexpr double kHandOver = 32;
constexpr double kHandOverBrake = 1.0;
constexpr double kAfterHandOver = kCruise - kHandOverBrake * 1.0;
constexpr double kStopStart = 40;
constexpr double kStopRate = 3.0; // firm but below hard braking, even at the most sensitive setting
constexpr double kStopEnd = kStopStart + kAfterHandOver / kStopRate;

Command momentsAt(double t)
{
    Command c;
    if (t < 7)
        c.accel = kCruise / 7;
    else if (t >= kBrakingStart && t < kBrakingEnd) {
        c.accel = -kBrakingRate;
        c.brake = true;
    } else if (t >= kBrakingEnd && t < kRecoverEnd)
        c.accel = kRecoverRate;
    // A swerve to the left, then a gentle drift back into the lane.
    c.yawRate = -kSwerveYaw * bump(t, kSwerveStart, kSwerveEnd) +
                kSwerveYaw / 3 * bump(t, kSwerveEnd, kSwerveBackEnd);
    if (t >= 26 && t < kHandOver)
        c.autopilot = 2; // autosteer, handed over by braking
    if (t >= kHandOver && t < kHandOver + 1) {
        c.accel = -kHandOverBrake;
        c.brake = true;
    }
    if (t >= kStopStart && t < kStopEnd + 0.5) {
        c.accel = -kStopRate;
        c.brake = true;
    }
    if (t >= kStopEnd)
        c.brake = true;
    if (t >= 50)
        c.gear = 0;
    return c;
}

Command calmAt(double t)
{
    Command c;
    if (t < 10)
        c.accel = 50 / 3.6 / 10;
    else if (t < 20)
        c.yawRate = 0.1 * std::sin(2 * M_PI * (t - 10) / 5); // slow curves, 1.4 m/s² at most
    else if (t < 25) {
        c.accel = -0.2 * kGravity; // gentle braking
        c.brake = true;
    } else if (t < 33) {
        c.yawRate = M_PI / 4 * std::pow(std::sin(M_PI * (t - 25) / 8), 2); // a U-turn, 180° at 15 km/h
    } else if (t < 40)
        c.accel = 0.6;
    else if (t >= 45 && t < 50.5) {
        c.accel = -2.2;
        c.brake = true;
    }
    if (t >= 50.5)
        c.brake = true;
    // Cruise control holds until the car stands; handing over at rest is no moment.
    if (t >= 36 && t < 51)
        c.autopilot = 3;
    if (t >= 55)
        c.gear = 0;
    return c;
}

} // namespace scripted

std::vector<PlantedMoment> plantedMoments()
{
    return {
        {QStringLiteral("Hard Braking"), (scripted::kBrakingStart + scripted::kBrakingEnd) / 2,
         QStringLiteral("Front"), scripted::kBrakingRate, QStringLiteral("Hard Braking")},
        {QStringLiteral("Swerve"), (scripted::kSwerveStart + scripted::kSwerveEnd) / 2,
         QStringLiteral("Left Repeater"), scripted::kSwerveYaw * scripted::kCruise, QStringLiteral("Swerve")},
        {QStringLiteral("Autopilot Off"), scripted::kHandOver, QStringLiteral("Front"), scripted::kCruise,
         QStringLiteral("Autopilot Off (Brake)")},
        {QStringLiteral("Sudden Stop"), scripted::kStopEnd, QStringLiteral("Front"), scripted::kAfterHandOver,
         QStringLiteral("Sudden Stop")},
        {QStringLiteral("Saved"), kPlantedSaveSeconds, QStringLiteral("Front"), 0,
         QStringLiteral("Saved with the dashcam button")},
    };
}

std::vector<TelemetryFrame> simulateScriptedDrive(DriveKind kind, int frameCount, double fps,
                                                  uint64_t firstFrame)
{
    std::vector<TelemetryFrame> frames;
    if (frameCount <= 0 || !(fps > 0))
        return frames;
    frames.reserve(size_t(frameCount));
    const double dt = 1.0 / fps;
    double speed = 0;
    // The calm drive's curves start just west of north, so the heading passes 359° to 1°.
    double heading = kind == DriveKind::calm ? 355 : 90;
    double latitude = 37.55;
    double longitude = -122.15;
    for (int i = 0; i < frameCount; ++i) {
        const double t = i * dt;
        scripted::Command c = t < kScriptedDriveSeconds
                                  ? (kind == DriveKind::calm ? scripted::calmAt(t) : scripted::momentsAt(t))
                                  : scripted::Command{};
        if (t >= kScriptedDriveSeconds) {
            c.gear = 0;
            c.brake = true;
        }
        const double accel = std::max(c.accel, -speed / dt);
        speed = std::max(0.0, speed + accel * dt);
        const double yaw = speed > 0.1 ? c.yawRate : 0;
        heading = std::fmod(heading + yaw * dt * 180 / M_PI + 360, 360);
        const double headingRad = heading * M_PI / 180;
        latitude += speed * dt * std::cos(headingRad) / scripted::kMetresPerDegree;
        longitude += speed * dt * std::sin(headingRad) /
                     (scripted::kMetresPerDegree * std::cos(latitude * M_PI / 180));

        TelemetryFrame f;
        f.frameSeqNo = firstFrame + uint64_t(i);
        f.gearState = c.gear;
        f.vehicleSpeedMPS = float(speed);
        f.brakeApplied = c.brake || c.gear == 0;
        f.autopilotState = c.autopilot;
        f.acceleratorPedalPosition = accel > 0.05 && c.autopilot == 0 ? float(15 + 10 * accel) : 0.f;
        // The steering wheel that gives this yaw at this speed (bicycle model).
        const double roadWheel = speed > 0.1 ? std::atan(scripted::kWheelBase * yaw / speed) : 0;
        f.steeringWheelAngle = float(roadWheel * 180 / M_PI * scripted::kSteeringRatio);
        f.latitude = latitude;
        f.longitude = longitude;
        f.headingDeg = heading;
        f.linearAccelX = accel;
        f.linearAccelY = -speed * yaw;
        f.linearAccelZ = scripted::kGravity;
        frames.push_back(f);
    }
    return frames;
}

} // namespace sample
