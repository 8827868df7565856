#pragma once

#include "platform/drawing/SystemColors.h"
#include "telemetry/TelemetryDrawingKit.h"

#include <QColor>

// The colours the burned-in overlays name, in one place.
namespace overlaycolours
{

inline QColor grey(double level, double alpha = 1.0)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}
using telemetrydrawing::rgb;

} // namespace overlaycolours
