#pragma once

#ifndef Q_MOC_RUN
#include "telemetry/MomentDetector.h"
#endif

#include <QColor>
#include <QString>

// How a kind of moment looks wherever it is drawn (library rows, menus, timeline markers): its
// glyph, a Symbols name, and its colour. The colours are dark enough to read on the light
// desktop palette's base and saturated enough to tell apart on the dark one.
namespace momentkindstyle
{
QString symbol(MomentKind kind);
QColor colour(MomentKind kind);
// "2 Hard Braking", "1 Swerve": a count of moments of one kind, as help texts say it.
QString countText(MomentKind kind, int count);
} // namespace momentkindstyle
