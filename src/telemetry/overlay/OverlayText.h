#pragma once

#include "model/SpeedUnit.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/TelemetryText.h"

#include <QColor>
#include <QString>

#include <optional>

// The texts, colours and phases the export's burned-in overlays show for one sample: one pure
// function per cell so they are checked without drawing. The texts the reel shares come from
// telemetrytext; a value that is not a finite number shows the en dash "–" (never a conversion
// of NaN or infinity to an integer).
namespace overlaytext
{

inline const QString &dash = telemetrytext::kNoValue;

// Telemetry bar: "P", "D", "R", "N"; empty without a gear state.
QString barGear(const std::optional<TelemetrySample::GearState> &gear);

struct AutopilotLabel {
    QString text;
    bool engaged = false;
};
// none: "Off", not engaged; selfDriving "FSD", autosteer "Autosteer", tacc "TACC", engaged;
// no state: empty, not engaged.
AutopilotLabel autopilotLabel(const std::optional<TelemetrySample::AutopilotState> &state);
// The heads-up display's pill text, or empty when no pill is shown (tier off, none, no state).
QString autopilotPill(const std::optional<TelemetrySample::AutopilotState> &state, bool hasAutopilotTier);

QString steeringOneDecimal(float degrees); // "90.0°", "-12.3°"; "–°"
QString steeringWhole(float degrees);      // "90°"; "–°"
// "%.0f km/h" or "%.0f mph" in the resolved unit; "– km/h" for a speed that is not finite.
QString speed(double speedKMH, SpeedUnit unit, const QString &localeName);
// "AP" while Autopilot drives below 1 %, otherwise "37%"; "–" when the pedal value is not finite.
QString accelerator(const TelemetrySample &sample);
// "%.2f" of a magnitude in g; "–" when not finite.
QString gValue(double magnitude);

// The heads-up display's speed: whole number in the resolved unit, halves away from zero; "–"
// when the speed is not finite or beyond any speed.
QString headsUpSpeedText(double speedKMH, SpeedUnit unit, const QString &localeName);
QString unitLabel(SpeedUnit unit, const QString &localeName); // "mph" or "km/h"

struct ColouredText {
    QString text;
    QColor colour;
};
// The heads-up display's gear letter and its colour ("–" in grey without a gear state).
ColouredText headsUpGear(const std::optional<TelemetrySample::GearState> &gear);

// The blink phase of an export frame: on for output seconds [0, 0.45), off for [0.45, 0.9),
// and so on (truncated toward zero). Off when the time is not finite.
bool exportBlinkPhase(double outputSeconds);
// The reel's blink phase: on while the whole-second part of the event time (truncated toward
// zero) is even. Off when the time is not finite.
bool reelBlinkPhase(double eventSeconds);
// The replay pill's pulse: 0.35 + 0.65 × (0.5 + 0.5 × sin(t × π × 1.6)); 1.0 when t is not finite.
double replayPulseAlpha(double t);

} // namespace overlaytext
