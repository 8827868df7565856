/*
 * Pure formatting for the overlay cells. Most functions forward to telemetrytext with fixed
 * arguments, while the autopilot labels, the heads-up gear colours and the three time-based phases
 * are computed here. No state is kept, so any function can be called for any sample in any order.
 */
#include "telemetry/overlay/OverlayText.h"

#include <cmath>
#include <numbers>

namespace overlaytext
{

QString barGear(const std::optional<TelemetrySample::GearState> &gear)
{
    return telemetrytext::gearLetter(gear);
}

AutopilotLabel autopilotLabel(const std::optional<TelemetrySample::AutopilotState> &state)
{
    if (!state)
        return {};
    // Every enumerator returns inside the switch; the trailing empty label covers a value outside
    // them.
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
    // Only an engaged label becomes a pill, so none ("Off") and a missing state both show nothing.
    return label.engaged ? label.text : QString();
}

QString steeringOneDecimal(float degrees)
{
    return telemetrytext::steering(degrees, 1);
}

QString steeringWhole(float degrees)
{
    return telemetrytext::steering(degrees, 0);
}

QString speed(double speedKMH, SpeedUnit unit, const QString &localeName)
{
    return telemetrytext::speed(speedKMH, unit, localeName);
}

QString accelerator(const TelemetrySample &sample)
{
    return telemetrytext::accelerator(sample);
}

QString gValue(double magnitude)
{
    return telemetrytext::magnitude(magnitude);
}

QString headsUpSpeedText(double speedKMH, SpeedUnit unit, const QString &localeName)
{
    return telemetrytext::roundedSpeed(speedKMH, unit, localeName);
}

QString unitLabel(SpeedUnit unit, const QString &localeName)
{
    return telemetrytext::unitLabel(unit, localeName);
}

ColouredText headsUpGear(const std::optional<TelemetrySample::GearState> &gear)
{
    // One grey serves the missing state, park and neutral; drive is white and reverse is red.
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
    // Example: 3.7 s truncates to 3, which is odd, so off; -1.5 s truncates to -1 and fmod keeps
    // the sign, giving -1, so off as well.
    return std::fmod(std::trunc(eventSeconds), 2.0) == 0.0;
}

double replayPulseAlpha(double t)
{
    if (!std::isfinite(t))
        return 1.0;
    // Ranges from 0.35 to 1.0 with a period of 1.25 s (2π over 1.6π); at t = 0 it is 0.675.
    return 0.35 + 0.65 * (0.5 + 0.5 * std::sin(t * std::numbers::pi * 1.6));
}

} // namespace overlaytext
