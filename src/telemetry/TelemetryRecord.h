#pragma once

#include "telemetry/TelemetrySample.h"

#include <QUuid>

#include <cstddef>
#include <cstdint>

// One telemetry sample as a track keeps it: 32 bytes where a TelemetrySample takes 96, so a day
// of RecentClips (about three million samples) stays near 100 MB.
//
// The fields the cars send as 32-bit floats (steering, and the heading, kept as a float) are kept
// as they are; the others on a fixed decimal grid far finer than the cars measure them:
//   time          1/600 s after the part's first sample (about ±41 days either way)
//   latitude,     1e-7° (about a centimetre)
//   longitude
//   speedKMH      0.01 km/h, 0 to 655.35
//   accelerator   0.01 percent, 0 to 655.35
//   accelX/Y/Z    0.01 m/s², ±327.67
// A value beyond a grid's range is kept at its end, one that is not finite as 0. The identifier
// is not kept: a part draws a series and each sample's identifier is `identifier(series, index)`.
//
// Plain value; any thread.
class TelemetryRecord
{
  public:
    TelemetryRecord() = default;
    // `timeBase` is the time (timescale 600) the record's time counts from.
    static TelemetryRecord pack(const TelemetrySample &sample, int64_t timeBase);
    TelemetrySample unpack(int64_t timeBase, const QUuid &id) const;

    // The sample with every value on the grid a record keeps (the time and identifier as they are):
    // pack then unpack gives it back exactly.
    static TelemetrySample onGrid(const TelemetrySample &sample);
    // The value of the sample's time at timescale 600, 0 when it is not a number.
    static int64_t timeValue(const MediaTime &time);

    // The identifier at `index` of a series: distinct for every index of a series, a version 4
    // (random) UUID; series are drawn from the system's generator.
    static QUuid identifier(uint64_t series, size_t index);

    double seconds(int64_t timeBase) const;
    double speedKMH() const { return double(m_speed) / 100.0; }
    bool isSelfDriving() const;
    // Whether the car sent an Autopilot tier other than none.
    bool isAutopilot() const;
    // Whether the car sent a position (it sends 0,0 when it has none).
    bool hasPosition() const { return m_latitude != 0 || m_longitude != 0; }

  private:
    int32_t m_time = 0;
    int32_t m_latitude = 0;
    int32_t m_longitude = 0;
    float m_steeringAngle = 0;
    float m_heading = 0;
    uint16_t m_speed = 0;
    uint16_t m_accelerator = 0;
    int16_t m_accel[3] = {0, 0, 0};
    uint8_t m_flags = 0;  // brake, left blinker, right blinker
    uint8_t m_states = 0; // gear in the low four bits, Autopilot in the high four; kNone for none
};

static_assert(sizeof(TelemetryRecord) == 32);
