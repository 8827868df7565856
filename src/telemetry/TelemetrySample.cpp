#include "telemetry/TelemetrySample.h"

#include <numeric>

namespace
{

// Equal numbers must hash alike: +0 and -0 compare equal, so both hash as 0.
template <typename F> F canonical(F value)
{
    return value == F(0) ? F(0) : value;
}

size_t hashTime(const MediaTime &time, size_t seed)
{
    constexpr uint32_t kinds =
        MediaTime::Indefinite | MediaTime::PositiveInfinity | MediaTime::NegativeInfinity;
    if (!time.isNumeric())
        return qHashMulti(seed, time.isValid() ? (time.flags() & kinds) | 1u : 0u);
    // Times compare as rationals, so hash the reduced fraction. The magnitude is taken unsigned
    // so that the most negative value has one too; the divisor never exceeds the timescale.
    const int64_t value = time.value();
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const auto divisor = static_cast<int64_t>(std::gcd(magnitude, static_cast<uint64_t>(time.timescale())));
    return qHashMulti(seed, value / divisor, int64_t(time.timescale()) / divisor);
}

} // namespace

std::optional<TelemetrySample::GearState> TelemetrySample::gearStateFromRaw(int64_t raw)
{
    if (static_cast<uint64_t>(raw) < 4)
        return static_cast<GearState>(raw);
    return std::nullopt;
}

std::optional<TelemetrySample::AutopilotState> TelemetrySample::autopilotStateFromRaw(int64_t raw)
{
    if (static_cast<uint64_t>(raw) < 4)
        return static_cast<AutopilotState>(raw);
    return std::nullopt;
}

size_t qHash(const TelemetrySample &s, size_t seed) noexcept
{
    seed = qHashMulti(seed, s.id);
    seed = hashTime(s.time, seed);
    return qHashMulti(seed, canonical(s.speedKMH), canonical(s.latitude), canonical(s.longitude),
                      canonical(s.steeringAngle), canonical(s.acceleratorPosition), s.brakeApplied,
                      s.blinkerLeft, s.blinkerRight, canonical(s.heading),
                      s.gearState ? int(*s.gearState) : -1, s.autopilotState ? int(*s.autopilotState) : -1,
                      canonical(s.accelX), canonical(s.accelY), canonical(s.accelZ));
}
