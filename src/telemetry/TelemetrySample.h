#pragma once

#include "platform/MediaTime.h"

#include <QHashFunctions>
#include <QUuid>

#include <cstdint>
#include <optional>

// One telemetry record of the front camera at a position in the event's source time.
//
// Plain value. Two samples are equal only when all sixteen fields, the identifier included,
// are equal (floating-point fields compare as numbers, so NaN is never equal; the time compares
// as a rational, so 300/600 equals 1/2). qHash agrees with that equality.
struct TelemetrySample {
    enum class GearState : uint8_t { park = 0, drive = 1, reverse = 2, neutral = 3 };
    enum class AutopilotState : uint8_t { none = 0, selfDriving = 1, autosteer = 2, tacc = 3 };

    QUuid id = QUuid::createUuid(); // new for every sample made
    MediaTime time;                 // source time, timescale 600; negative for a trimmed first file
    double speedKMH = 0;
    double latitude = 0;           // degrees; 0 when the car sent none
    double longitude = 0;          // degrees; 0 when the car sent none
    float steeringAngle = 0;       // degrees, as sent
    float acceleratorPosition = 0; // percent, as sent
    bool brakeApplied = false;
    bool blinkerLeft = false;
    bool blinkerRight = false;
    double heading = 0; // degrees, as sent
    std::optional<GearState> gearState;
    std::optional<AutopilotState> autopilotState;
    float accelX = 0; // m/s², as sent
    float accelY = 0;
    float accelZ = 0;

    friend bool operator==(const TelemetrySample &, const TelemetrySample &) = default;

    // The case whose raw value is the sent value read as unsigned, or nothing when it is none
    // of the four.
    static std::optional<GearState> gearStateFromRaw(int64_t raw);
    static std::optional<AutopilotState> autopilotStateFromRaw(int64_t raw);
};

size_t qHash(const TelemetrySample &sample, size_t seed = 0) noexcept;
