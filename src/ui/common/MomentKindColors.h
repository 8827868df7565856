#pragma once

#include "telemetry/MomentDetector.h"

#include <QColor>

// The colour of each kind of moment wherever moments are drawn (timeline markers, glyphs), one per
// kind from the fixed system colours, each legible on the dark surfaces. Pure.
namespace momentkindcolors
{
QColor color(MomentKind kind);
}
