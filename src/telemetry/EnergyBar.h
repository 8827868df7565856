#pragma once

#include <QSizeF>

class QPainter;

// The viewer's energy bar: a thin vertical gauge of the smoothed Y acceleration, growing from a
// centre line down in green (positive) or up in white (negative). A painter of a 12 × 400 point
// canvas (y down) that the viewer window places; it ignores clicks by having no widget at all.
class EnergyBar
{
  public:
    static constexpr QSizeF kSize{12, 400};
    static constexpr double kScale = 200; // points per unit of value

    // smoothGForceY ÷ 0.6 clamped to −1 … 1; 0 when not finite.
    static double value(double smoothGForceY);
    // Paints the canvas of `size` with its top-left corner at the painter's origin.
    static void paint(QPainter &painter, double smoothGForceY, QSizeF size = kSize);
};
