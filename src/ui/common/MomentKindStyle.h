#pragma once

#ifndef Q_MOC_RUN
#include "telemetry/MomentDetector.h"
#endif

#include <QColor>
#include <QString>

// How a kind of moment looks wherever it is drawn (library rows, menus, timeline markers): its
// glyph, a Symbols name, and its colour. Pure.
//
// One colour per kind serves every surface: the rows on the desktop's light or dark palette and the
// timeline's dark ruler. Each stands out from white and light grey as from near-black and the dark
// palettes' greys (a contrast of at least 3:1), and no two kinds are alike.
namespace momentkindstyle
{
QString symbol(MomentKind kind);
QColor colour(MomentKind kind);
// "2 Hard Braking", "1 Swerve": a count of moments of one kind, as help texts say it.
QString countText(MomentKind kind, int count);
} // namespace momentkindstyle
