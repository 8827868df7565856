/*
 * Paints the viewer's energy bar. value turns the smoothed Y acceleration into a signed fraction.
 * paint draws a faint rounded backing and a centre line, and for a value beyond ±0.01 it adds a
 * gradient bar value × kScale points long: up from the centre when negative, down when positive.
 */
#include "telemetry/EnergyBar.h"

#include "platform/drawing/SystemColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

double EnergyBar::value(double smoothGForceY)
{
    if (!std::isfinite(smoothGForceY))
        return 0;
    // An input of 0.3 gives 0.5, and 0.9 is clamped to 1.
    return std::clamp(smoothGForceY / 0.6, -1.0, 1.0);
}

void EnergyBar::paint(QPainter &painter, double smoothGForceY, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    // At the default 400-point height the centre is at 200, so a value of ±1 (200 points) reaches
    // the edge exactly.
    const double m = h * 0.5;
    const double v = value(smoothGForceY);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    auto rounded = [&](QRectF rect, double radius, const QBrush &brush) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        painter.fillPath(path, brush);
    };
    rounded(QRectF(0, 0, w, h), 3, QColor::fromRgbF(1, 1, 1, 0.08f));
    painter.fillRect(QRectF(0, m - 0.5, w, 1), QColor::fromRgbF(1, 1, 1, 0.3f));
    // Values within ±0.01 draw no bar.
    if (v < -0.01) {
        const double length = std::abs(v) * kScale;
        // Brightest at the bar's far end and fainter at the centre line, as in the green branch.
        QLinearGradient gradient(0, m - length, 0, m);
        gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.95f));
        gradient.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.6f));
        rounded(QRectF(0, m - length, w, length), 2, gradient);
    } else if (v > 0.01) {
        const double length = v * kScale;
        QLinearGradient gradient(0, m, 0, m + length);
        QColor from = systemcolors::green(), to = systemcolors::green();
        from.setAlphaF(0.6f);
        to.setAlphaF(0.95f);
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        rounded(QRectF(0, m, w, length), 2, gradient);
    }
    painter.restore();
}
