#pragma once

#include "model/SpeedUnit.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/TelemetrySymbols.h"

#include <QColor>

class YUpPainter;

// The heads-up panel burned into the upper-left corner of a reel frame: speed dial and number,
// gear with blinkers and Autopilot badge, brake, steering wheel and accelerator.
//
// Draws through `up` (a y-up view of a W × H picture); lengths in u. Stateless; cannot fail.
void drawCompilationHUDPanel(const YUpPainter &up, double width, double height, double u,
                             const TelemetrySample &sample, const TelemetrySymbols &symbols,
                             SpeedUnit speedUnit, bool hasAutopilotTier, bool blinkerPhase,
                             const QString &localeName);

// Pure decisions of the panel, for tests and for the drawing.
namespace compilationhud
{
// Fraction of the dial: speed / 250, at most 1; negative or not a number gives 0.
double dialFraction(double speedKMH);
// Colour of the value arc by km/h: red above 130, orange above 90, else light grey.
QColor dialColour(double speedKMH);
// Whether the accelerator pedal is drawn green (above 3.0 here; the bar switches at 1.0).
bool acceleratorGreen(float acceleratorPosition);
// The gear text and its colour ("–" in grey when absent).
QString gearText(std::optional<TelemetrySample::GearState> gear);
QColor gearColour(std::optional<TelemetrySample::GearState> gear);
} // namespace compilationhud
