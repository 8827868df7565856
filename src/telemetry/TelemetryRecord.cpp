/*
 * Packs a TelemetrySample into a 32-byte record by rounding values onto fixed grids and packing
 * flags and states into bits. unpack reverses the packing against the same time base. onGrid runs
 * the round trip so a sample matches what a record would return. identifier derives each sample's
 * UUID from a series number and an index instead of storing it.
 */
#include "telemetry/TelemetryRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
namespace record_grid
{

// Marks a record with no time. pack clamps numeric times above this value so they never collide
// with it.
constexpr int32_t kNoTime = std::numeric_limits<int32_t>::min();
// A four-bit field value standing for an absent state.
constexpr uint8_t kNone = 0xF;
constexpr uint8_t kBrake = 1;
constexpr uint8_t kBlinkerLeft = 2;
constexpr uint8_t kBlinkerRight = 4;

// `value` × `scale` rounded to the nearest step within [low, high]; 0 when not finite.
template <typename Int> Int toGrid(double value, double scale, double low, double high)
{
    if (!std::isfinite(value))
        return 0;
    // A speed of 123.456 km/h × 100 = 12345.6 rounds to 12346. A negative speed clamps to 0 in a
    // uint16_t.
    return Int(std::clamp(std::round(value * scale), low, high));
}

template <typename Int> Int toGrid(double value, double scale)
{
    // The grid's range is the full range of the integer type.
    return toGrid<Int>(value, scale, double(std::numeric_limits<Int>::min()),
                       double(std::numeric_limits<Int>::max()));
}

float finiteFloat(double value)
{
    return std::isfinite(value) ? float(value) : 0.f;
}

template <typename E> uint8_t stateBits(const std::optional<E> &state)
{
    // Stores the enumerator's value directly; kNone stands for absent.
    return state ? uint8_t(*state) : kNone;
}

template <typename E> std::optional<E> stateOf(uint8_t bits)
{
    return bits == kNone ? std::nullopt : std::optional<E>(E(bits));
}

} // namespace record_grid
} // namespace

int64_t TelemetryRecord::timeValue(const MediaTime &time)
{
    // A non-numeric time counts as 0.
    return time.isNumeric() ? time.convertScale(600).value() : 0;
}

TelemetryRecord TelemetryRecord::pack(const TelemetrySample &s, int64_t timeBase)
{
    TelemetryRecord r;
    if (s.time.isNumeric()) {
        // Stores the time relative to the base, clamped rather than wrapped when it falls outside
        // 32 bits.
        const int64_t ticks = timeValue(s.time) - timeBase;
        r.m_time = int32_t(
            std::clamp<int64_t>(ticks, record_grid::kNoTime + 1, std::numeric_limits<int32_t>::max()));
    } else {
        r.m_time = record_grid::kNoTime;
    }
    r.m_latitude = record_grid::toGrid<int32_t>(s.latitude, 1e7);
    r.m_longitude = record_grid::toGrid<int32_t>(s.longitude, 1e7);
    // Steering arrives as a float and is stored unchanged.
    r.m_steeringAngle = s.steeringAngle;
    r.m_heading = record_grid::finiteFloat(s.heading);
    r.m_speed = record_grid::toGrid<uint16_t>(s.speedKMH, 100);
    r.m_accelerator = record_grid::toGrid<uint16_t>(s.acceleratorPosition, 100);
    r.m_accel[0] = record_grid::toGrid<int16_t>(s.accelX, 100);
    r.m_accel[1] = record_grid::toGrid<int16_t>(s.accelY, 100);
    r.m_accel[2] = record_grid::toGrid<int16_t>(s.accelZ, 100);
    r.m_flags =
        uint8_t((s.brakeApplied ? record_grid::kBrake : 0) | (s.blinkerLeft ? record_grid::kBlinkerLeft : 0) |
                (s.blinkerRight ? record_grid::kBlinkerRight : 0));
    r.m_states =
        uint8_t(record_grid::stateBits(s.gearState) | (record_grid::stateBits(s.autopilotState) << 4));
    return r;
}

TelemetrySample TelemetryRecord::unpack(int64_t timeBase, const QUuid &id) const
{
    // Every member named, so no identifier is drawn for the sample only to be replaced.
    return TelemetrySample{
        .id = id,
        .time = m_time == record_grid::kNoTime ? MediaTime::invalid() : MediaTime(timeBase + m_time, 600),
        .speedKMH = speedKMH(),
        .latitude = double(m_latitude) / 1e7,
        .longitude = double(m_longitude) / 1e7,
        .steeringAngle = m_steeringAngle,
        .acceleratorPosition = float(m_accelerator) / 100.f,
        .brakeApplied = (m_flags & record_grid::kBrake) != 0,
        .blinkerLeft = (m_flags & record_grid::kBlinkerLeft) != 0,
        .blinkerRight = (m_flags & record_grid::kBlinkerRight) != 0,
        .heading = double(m_heading),
        .gearState = record_grid::stateOf<TelemetrySample::GearState>(m_states & 0xF),
        .autopilotState = record_grid::stateOf<TelemetrySample::AutopilotState>(m_states >> 4),
        .accelX = float(m_accel[0]) / 100.f,
        .accelY = float(m_accel[1]) / 100.f,
        .accelZ = float(m_accel[2]) / 100.f,
    };
}

TelemetrySample TelemetryRecord::onGrid(const TelemetrySample &sample)
{
    const int64_t base = timeValue(sample.time);
    TelemetrySample out = pack(sample, base).unpack(base, sample.id);
    // Packing against its own base gives ticks of 0 and drops any precision finer than 1/600 s, so
    // the original time is put back, including an invalid one.
    out.time = sample.time;
    return out;
}

// Deterministic: the same series and index always give the same UUID.
QUuid TelemetryRecord::identifier(uint64_t series, size_t index)
{
    // splitmix64 over a counter: two outputs per identifier.
    const auto mix = [](uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;
    // Index i uses counters 2i+1 and 2i+2, so no two indexes of a series share a counter.
    const uint64_t high = mix(series + (2 * uint64_t(index) + 1) * golden);
    const uint64_t low = mix(series + (2 * uint64_t(index) + 2) * golden);
    // Version 4 (random) and the RFC 4122 variant, as QUuid::createUuid makes them.
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort((high & 0x0FFF) | 0x4000),
                 uchar(((low >> 56) & 0x3F) | 0x80), uchar(low >> 48), uchar(low >> 40), uchar(low >> 32),
                 uchar(low >> 24), uchar(low >> 16), uchar(low >> 8), uchar(low));
}

double TelemetryRecord::seconds(int64_t timeBase) const
{
    // As MediaTime::seconds reads the time unpack gives.
    if (m_time == record_grid::kNoTime)
        return std::numeric_limits<double>::quiet_NaN();
    // A base of 6000 with a record time of 300 gives 6300 / 600 = 10.5 s.
    return double(timeBase + m_time) / 600.0;
}

bool TelemetryRecord::isSelfDriving() const
{
    return (m_states >> 4) == uint8_t(TelemetrySample::AutopilotState::selfDriving);
}

bool TelemetryRecord::isAutopilot() const
{
    const uint8_t autopilot = m_states >> 4;
    // Both an absent tier (kNone) and the tier none count as no Autopilot.
    return autopilot != record_grid::kNone && autopilot != uint8_t(TelemetrySample::AutopilotState::none);
}
