#pragma once

#include "model/SpeedUnit.h"
#include "telemetry/TelemetrySample.h"

#include <QString>

#include <optional>

// The texts that the telemetry overlays draw, in one place. Every function is pure and
// thread-safe. A value that is not a finite number never reaches a conversion: its text is
// kNoValue ("–"), and number-only texts keep their unit or sign (a speed reads "– km/h").
namespace telemetrytext
{

inline const QString kNoValue = QStringLiteral("–");

// "100 km/h" / "62 mph" (the speed in the resolved unit, "%.0f"); "– km/h" when not finite.
QString speed(double speedKMH, SpeedUnit unit, const QString &localeName = displaylocale::currentName());
// The shown speed in the resolved unit, rounded half away from zero, as a plain integer ("37");
// "–" when not finite or too large to be a speed.
QString roundedSpeed(double speedKMH, SpeedUnit unit,
                     const QString &localeName = displaylocale::currentName());
// "km/h" or "mph" for the resolved unit.
QString unitLabel(SpeedUnit unit, const QString &localeName = displaylocale::currentName());
// The speed in the resolved unit (× 0.621371 for mph).
double shownSpeed(double speedKMH, SpeedUnit unit, const QString &localeName = displaylocale::currentName());

// The steering angle with `decimals` decimals and a degree sign ("90.0°", "-12°"); "–°".
QString steering(float steeringAngle, int decimals);
// The accelerator label (see acceleratorText); "–" when the position is not finite.
QString accelerator(const TelemetrySample &sample);
// "P", "D", "R", "N"; empty when absent.
QString gearLetter(std::optional<TelemetrySample::GearState> gear);
// "FSD", "Autosteer", "TACC" for the active states; empty for none and absent.
QString autopilotLabel(std::optional<TelemetrySample::AutopilotState> state);
// Self-driving, autosteer or TACC.
bool autopilotActive(std::optional<TelemetrySample::AutopilotState> state);
// "ON" / "OFF".
QString brake(bool applied);
// "%.2f" of a magnitude; "–" when not finite.
QString magnitude(double value);

// Clamps to [lo, hi]; a value that is not a number gives `fallback` (so it can be drawn).
double clampFinite(double value, double lo, double hi, double fallback = 0);

} // namespace telemetrytext
