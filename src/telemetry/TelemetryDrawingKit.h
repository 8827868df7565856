#pragma once

#include "platform/drawing/YUpPainter.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/TelemetrySymbols.h"

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QString>

#include <algorithm>
#include <initializer_list>

class QFontMetricsF;

// Small drawing pieces that the telemetry overlays share. Pure helpers; thread-safe as QPainter is
// (one painter per thread).
namespace telemetrydrawing
{

// Generic grey (white level w, alpha a) and RGB colours, as the layouts give them.
inline QColor gray(double w, double a)
{
    return QColor::fromRgbF(float(w), float(w), float(w), float(a));
}
inline QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
inline QColor blinkerLit()
{
    return rgb(0.15, 0.92, 0.2);
}
inline QColor blinkerUnlit()
{
    return gray(1, 0.18);
}

// No label of an overlay is drawn smaller than this many pixels, however small its unit.
inline constexpr double kMinimumTextSize = 9;

// A label's size in pixels: `size`, never below the legibility floor.
inline double legibleTextSize(double size)
{
    return std::max(size, kMinimumTextSize);
}

// The corner labels of the G-meter and Z-bounce boxes ("G", its value, "Z") sit 6 units in from
// the box's side (at least 3 pixels) ...
inline double gaugeLabelInset(double u)
{
    return std::max(6 * u, 3.0);
}

// ... and their baseline 14 units below the box's top edge `yUpTop` (y-up), or lower when a
// floored label would reach over that edge (keeping 3 pixels under it).
double gaugeLabelBaseline(double yUpTop, double u, const QFontMetricsF &metrics);

// Fills the closed polygon through `points`, given relative to (cx, cy) in y-up units; `mirror`
// negates x (the right arrow is the left one mirrored). Non-zero fill, antialiased.
void fillPolygon(const YUpPainter &up, double cx, double cy, std::initializer_list<QPointF> points,
                 bool mirror, const QColor &colour);

// The blinker arrow of the bars: size a, pointing left (or right when `mirror`).
void fillBarArrow(const YUpPainter &up, double cx, double cy, double a, bool mirror, const QColor &colour);

// Width ÷ height of an image, or 0 when it has no area.
double aspect(const QImage &image);

// Draws `image` w × h centred on (cx, cy) after turning the drawing space about that point by
// `degreesCcw` (y-up, counter-clockwise). A turn that is not finite draws the image upright.
void drawImageTurned(const YUpPainter &up, const QImage &image, double cx, double cy, double w, double h,
                     double degreesCcw);

// What the telemetry bar shows: the blinkers, brake, steering, speed, accelerator, gear and,
// in the wide bar, Autopilot.
struct TelemetryBar {
    double x0 = 0;    // left edge
    double width = 0; // 722.6u, or 924.1u with the Autopilot cell
    double u = 1;     // the unit (width of the picture / 1920)
    bool autopilot = false;
    bool blinkerPhase = true; // a lit blinker shows in this phase
    QString speedText;
};

// Draws the bar 26u…82u above the bottom edge (y-up), antialiased; the painter's other hints
// are kept. The viewer's overlay and a reel's burned-in overlay draw this same bar.
void drawTelemetryBar(const YUpPainter &up, const TelemetryBar &bar, const TelemetrySample &sample,
                      const TelemetrySymbols &symbols);

} // namespace telemetrydrawing
