/*
 * Formats sample values into the strings the overlays draw. Each function checks for a value that
 * is not finite before any formatting and returns kNoValue, keeping the unit or degree sign where
 * the text has one; speed texts resolve their unit against a locale name through SpeedUnit.
 */
#include "telemetry/TelemetryText.h"

#include "telemetry/AcceleratorText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace telemetrytext
{

double shownSpeed(double speedKMH, SpeedUnit unit, const QString &localeName)
{
    // Only a unit that resolves to mph converts; every other resolution is shown as km/h.
    return unit.resolved(localeName) == SpeedUnit::mph ? speedKMH * SpeedUnit::milesPerKilometre : speedKMH;
}

QString unitLabel(SpeedUnit unit, const QString &localeName)
{
    return unit.resolved(localeName) == SpeedUnit::mph ? QStringLiteral("mph") : QStringLiteral("km/h");
}

QString speed(double speedKMH, SpeedUnit unit, const QString &localeName)
{
    if (!std::isfinite(speedKMH))
        return kNoValue + u' ' + unitLabel(unit, localeName);
    return unit.format(speedKMH, localeName);
}

QString roundedSpeed(double speedKMH, SpeedUnit unit, const QString &localeName)
{
    const double value = shownSpeed(speedKMH, unit, localeName);
    // Beyond any car's speed the integer conversion would overflow; such a reading is garbage.
    if (!std::isfinite(value) || std::abs(value) > 1e9)
        return kNoValue;
    return QString::number(static_cast<long long>(std::round(value)));
}

QString steering(float steeringAngle, int decimals)
{
    if (!std::isfinite(steeringAngle))
        return kNoValue + u'°';
    char text[64];
    // Any `decimals` other than 0 gives one decimal place; with 0, -12.4 reads "-12°" and -0.4
    // reads "-0°".
    std::snprintf(text, sizeof text, decimals == 0 ? "%.0f" : "%.1f", static_cast<double>(steeringAngle));
    return QString::fromLatin1(text) + u'°';
}

QString accelerator(const TelemetrySample &sample)
{
    if (!std::isfinite(sample.acceleratorPosition))
        return kNoValue;
    return acceleratorText(sample);
}

QString gearLetter(std::optional<TelemetrySample::GearState> gear)
{
    if (!gear)
        return {};
    switch (*gear) {
    case TelemetrySample::GearState::park:
        return QStringLiteral("P");
    case TelemetrySample::GearState::drive:
        return QStringLiteral("D");
    case TelemetrySample::GearState::reverse:
        return QStringLiteral("R");
    case TelemetrySample::GearState::neutral:
        return QStringLiteral("N");
    }
    // Reached only for a GearState holding a value outside the four cases.
    return {};
}

QString autopilotLabel(std::optional<TelemetrySample::AutopilotState> state)
{
    if (!state)
        return {};
    switch (*state) {
    case TelemetrySample::AutopilotState::selfDriving:
        return QStringLiteral("FSD");
    case TelemetrySample::AutopilotState::autosteer:
        return QStringLiteral("Autosteer");
    case TelemetrySample::AutopilotState::tacc:
        return QStringLiteral("TACC");
    // None reads empty, the same as absent; autopilotActive is false for both.
    case TelemetrySample::AutopilotState::none:
        return {};
    }
    return {};
}

bool autopilotActive(std::optional<TelemetrySample::AutopilotState> state)
{
    return state && *state != TelemetrySample::AutopilotState::none;
}

QString brake(bool applied)
{
    return applied ? QStringLiteral("ON") : QStringLiteral("OFF");
}

QString magnitude(double value)
{
    if (!std::isfinite(value))
        return kNoValue;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return QString::fromLatin1(text);
}

double clampFinite(double value, double lo, double hi, double fallback)
{
    // Only NaN takes the fallback: infinities clamp, so +inf in [-1, 1] gives 1. std::clamp needs
    // lo <= hi.
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, lo, hi);
}

} // namespace telemetrytext
