#pragma once

#include <QColor>
#include <QPalette>

// How far apart two colours read, by the sRGB relative luminance and contrast ratio of WCAG 2,
// and colours moved just far enough to read on a surface. Pure; any thread.
//
// Text and small glyphs need kText against what is behind them; text of 18 pt and more (14 pt
// bold) and glyphs of 24 px and more need kLarge.
namespace contrast
{
constexpr double kText = 4.5;
constexpr double kLarge = 3.0;

// The relative luminance of the colour's red, green and blue (its alpha is not looked at): 0 for
// black to 1 for white.
double luminance(const QColor &colour);

// (lighter + 0.05) / (darker + 0.05) of two colours' luminances: 1 (alike) to 21 (black and
// white). Symmetric.
double ratio(const QColor &a, const QColor &b);

// `top` drawn source-over on `bottom` (whose alpha is taken as opaque): the opaque colour seen.
QColor over(const QColor &top, const QColor &bottom);

// `colour` as seen on `surface` (over() for a translucent one), moved towards black on a light
// surface or towards white on a dark one, by the least step that reaches `minimum` against
// `surface`; its hue stays. The colour seen when it reaches `minimum` already; black or white when
// nothing reaches it. Opaque.
QColor readable(const QColor &colour, const QColor &surface, double minimum = kText);

// `palette` with, in each colour group, a highlighted text colour that reads kText on the
// highlight: its own where it does; else whichever of its text and base colours (one dark, one
// light) reads better there, through readable(). Every other role as it was.
QPalette withReadableSelection(const QPalette &palette);
} // namespace contrast
