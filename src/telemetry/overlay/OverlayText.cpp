#include "telemetry/overlay/OverlayText.h"

#include "model/AcceleratorText.h"

#include <cmath>
#include <numbers>

namespace overlaytext
{

QString barGear(const std::optional<TelemetrySample::GearState> &gear)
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
    return {};
}

AutopilotLabel autopilotLabel(const std::optional<TelemetrySample::AutopilotState> &state)
{
    if (!state)
        return {};
    switch (*state) {
    case TelemetrySample::AutopilotState::none:
        return {QStringLiteral("Off"), false};
    case TelemetrySample::AutopilotState::selfDriving:
        return {QStringLiteral("FSD"), true};
    case TelemetrySample::AutopilotState::autosteer:
        return {QStringLiteral("Autosteer"), true};
    case TelemetrySample::AutopilotState::tacc:
        return {QStringLiteral("TACC"), true};
    }
    return {};
}

QString autopilotPill(const std::optional<TelemetrySample::AutopilotState> &state, bool hasAutopilotTier)
{
    if (!hasAutopilotTier)
        return {};
    const AutopilotLabel label = autopilotLabel(state);
    return label.engaged ? label.text : QString();
}

QString steeringOneDecimal(double degrees)
{
    return std::isfinite(degrees) ? QString::asprintf("%.1f", degrees) + QChar(0x00B0) : dash;
}

QString steeringWhole(double degrees)
{
    return std::isfinite(degrees) ? QString::asprintf("%.0f", degrees) + QChar(0x00B0) : dash;
}

QString speed(double speedKMH, SpeedUnit unit, const QString &localeName)
{
    if (!std::isfinite(speedKMH))
        return dash + QLatin1Char(' ') + unitLabel(unit, localeName);
    return unit.format(speedKMH, localeName);
}

QString accelerator(const TelemetrySample &sample)
{
    return std::isfinite(sample.acceleratorPosition) ? acceleratorText(sample) : dash;
}

QString gValue(double magnitude)
{
    return std::isfinite(magnitude) ? QString::asprintf("%.2f", magnitude) : dash;
}

std::optional<long long> headsUpSpeed(double speedKMH, SpeedUnit unit, const QString &localeName)
{
    const double value =
        unit.resolved(localeName) == SpeedUnit::mph ? speedKMH * SpeedUnit::milesPerKilometre : speedKMH;
    const double rounded = std::round(value); // halves away from zero
    // 2^63 is the first value out of range; NaN fails both comparisons.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<long long>(rounded);
}

QString headsUpSpeedText(double speedKMH, SpeedUnit unit, const QString &localeName)
{
    const auto value = headsUpSpeed(speedKMH, unit, localeName);
    return value ? QString::number(*value) : dash;
}

QString unitLabel(SpeedUnit unit, const QString &localeName)
{
    return unit.resolved(localeName) == SpeedUnit::mph ? QStringLiteral("mph") : QStringLiteral("km/h");
}

ColouredText headsUpGear(const std::optional<TelemetrySample::GearState> &gear)
{
    const QColor dim = QColor::fromRgbF(0.55f, 0.55f, 0.55f);
    if (!gear)
        return {dash, dim};
    switch (*gear) {
    case TelemetrySample::GearState::park:
        return {QStringLiteral("P"), dim};
    case TelemetrySample::GearState::drive:
        return {QStringLiteral("D"), Qt::white};
    case TelemetrySample::GearState::reverse:
        return {QStringLiteral("R"), QColor::fromRgbF(1.0f, 0.25f, 0.25f)};
    case TelemetrySample::GearState::neutral:
        return {QStringLiteral("N"), dim};
    }
    return {dash, dim};
}

bool exportBlinkPhase(double outputSeconds)
{
    if (!std::isfinite(outputSeconds))
        return false;
    // Kept in floating point: a huge time must not overflow an integer conversion.
    const double k = std::trunc(outputSeconds / 0.45);
    return std::fmod(k, 2.0) == 0.0;
}

bool reelBlinkPhase(double eventSeconds)
{
    if (!std::isfinite(eventSeconds))
        return false;
    return std::fmod(std::trunc(eventSeconds), 2.0) == 0.0;
}

double replayPulseAlpha(double t)
{
    if (!std::isfinite(t))
        return 1.0;
    return 0.35 + 0.65 * (0.5 + 0.5 * std::sin(t * std::numbers::pi * 1.6));
}

} // namespace overlaytext
