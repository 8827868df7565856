/*
 * Draws the export's motion meters from a SmoothedG state: a G dot with a magnitude readout, a car
 * silhouette that moves with vertical acceleration, and an energy bar at the left edge.
 * SmoothedG::update has to run for each sample before drawing, because each call eases the stored
 * values 15% toward the new accelerations in g. The three drawers only read that state; the G
 * meter also reads the raw sample to pick its colour.
 */
#include "telemetry/TelemetryDrawingKit.h"
#include "telemetry/overlay/ExportOverlayElements.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "telemetry/overlay/OverlayColours.h"
#include "telemetry/overlay/OverlayText.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

using namespace overlaycolours;
using telemetrydrawing::gaugeLabelBaseline;
using telemetrydrawing::gaugeLabelInset;
using telemetrydrawing::legibleTextSize;

namespace
{

constexpr double gravity = 9.81;

void ease(double &value, double target)
{
    // A non-finite target leaves the value unchanged; otherwise each call closes 15% of the gap,
    // e.g. from 0 toward 1 the value reads 0.15, then 0.2775.
    if (std::isfinite(target))
        value += (target - value) * 0.15;
}

} // namespace

void SmoothedG::update(const TelemetrySample &sample)
{
    // The X and Z accelerations are negated, and all three are divided by 9.81 to give g.
    ease(gx, -double(sample.accelX) / gravity);
    ease(gy, double(sample.accelY) / gravity);
    ease(z, -double(sample.accelZ) / gravity);
}

void drawExportGMeter(const OverlayCanvas &c, const ExportOverlayLayout &layout,
                      const TelemetrySample &sample, const SmoothedG &g)
{
    const double s = c.s;
    const QRectF panel = layout.gMeter();
    const double left = panel.x(), bottom = panel.y(), side = panel.width();
    const double cx = left + side / 2, cy = bottom + side / 2;
    // Because the dot is placed at R times the clamped g, the outer ring marks 1 g and the inner
    // ring 0.5 g; R is 78 at s = 1.
    const double R = 84 * s - 6 * s;

    c.fillRoundedRect(panel, 12 * s, grey(0, 0.55));
    c.strokeLine({left + 4 * s, cy}, {left + side - 4 * s, cy}, grey(1.0, 0.2), 1 * s);
    c.strokeLine({cx, bottom + 4 * s}, {cx, bottom + side - 4 * s}, grey(1.0, 0.2), 1 * s);
    c.strokeCircle({cx, cy}, R / 2, grey(1.0, 0.15), 0.5 * s);
    c.strokeCircle({cx, cy}, R, grey(1.0, 0.15), 0.5 * s);

    // A smoothed value that is not a number has no place on the meter: no dot then.
    if (std::isfinite(g.gx) && std::isfinite(g.gy)) {
        // Clamping keeps the dot on or inside the outer ring.
        const double gx = std::clamp(g.gx, -1.0, 1.0), gy = std::clamp(g.gy, -1.0, 1.0);
        const QPointF dot(cx + R * gx, cy + R * gy);
        // Braking (or steady) shows red, accelerating green; NaN counts as not below zero.
        const bool accelerating = sample.accelY < 0;
        const QColor core = accelerating ? rgb(0.2, 0.9, 0.3, 0.9) : rgb(1.0, 0.2, 0.2, 0.9);
        QColor halo = core;
        halo.setAlphaF(0.3f);
        c.fillCircle(dot, 7.5 * s, halo);
        c.fillCircle(dot, 5 * s, core);
    }

    const QFont label = c.font(legibleTextSize(10 * s));
    const QFont mono = c.font(legibleTextSize(10 * s), QFont::DemiBold, true);
    const double textY = gaugeLabelBaseline(bottom + side, s, QFontMetricsF(mono, c.p.device()));
    c.text(left + gaugeLabelInset(s), textY, QStringLiteral("G"), label, grey(1.0, 0.5));
    // The readout uses the unclamped magnitude, so it can go past the 1 g the dot can show.
    const QString value = overlaytext::gValue(std::sqrt(g.gx * g.gx + g.gy * g.gy));
    c.text(left + side - c.width(mono, value) - gaugeLabelInset(s), textY, value, mono, grey(1.0, 0.7));
}

void drawExportZBounce(const OverlayCanvas &c, const ExportOverlayLayout &layout, const SmoothedG &g,
                       OverlaySymbols &symbols)
{
    const double s = c.s;
    const QRectF panel = layout.zBounce();
    const double left = panel.x(), bottom = panel.y(), side = panel.width();
    const double cx = left + side / 2, cy = bottom + side / 2;

    c.fillRoundedRect(panel, 12 * s, grey(0, 0.55));
    c.strokeLine({left + 8 * s, cy}, {left + side - 8 * s, cy}, grey(1.0, 0.2), 1 * s);

    const QImage car = symbols.image(QStringLiteral("CarSilhouette"));
    // The width check stops the aspect division below from dividing by zero.
    if (!car.isNull() && car.width() > 0 && std::isfinite(g.z)) {
        const double z = std::clamp(g.z, -1.0, 1.0);
        const double w = (168 * s - 16 * s) * 0.85;
        const double h = w * car.height() / car.width();
        // The car moves 70 for each g of the clamped vertical value, so it stays within 70 of the
        // centre line.
        const double centreY = cy + 70 * s * z;
        c.drawImage(QRectF(cx - w / 2, centreY - h / 2, w, h), car);
    }
    const QFont label = c.font(legibleTextSize(10 * s));
    c.text(left + gaugeLabelInset(s),
           gaugeLabelBaseline(bottom + side, s, QFontMetricsF(label, c.p.device())), QStringLiteral("Z"),
           label, grey(1.0, 0.5));
}

void drawExportEnergyBar(const OverlayCanvas &c, const ExportOverlayLayout &layout, const SmoothedG &g)
{
    const double s = c.s, H = c.H;
    const QRectF track = layout.energyTrack();
    c.fillRoundedRect(track, 3 * s, grey(1.0, 0.08));
    // A one-pixel mark at mid-height across the track.
    c.p.fillRect(c.up.rect(12 * s, H / 2 - 0.5, 12 * s, 1), grey(1.0, 0.3));
    if (!std::isfinite(g.gy))
        return;
    // 0.6 g fills half the track, which is 0.2 of the height; e.g. 0.3 g gives v = 0.5 and a bar
    // 0.1 of the height long.
    const double v = std::clamp(g.gy / 0.6, -1.0, 1.0);
    // Values within 0.01 of zero draw no bar; negative values draw white on one side of the mark
    // and positive values draw green on the other.
    if (v < -0.01)
        c.p.fillRect(c.up.rect(12 * s, H / 2, 12 * s, 0.2 * H * std::abs(v)), grey(1.0, 0.8));
    else if (v > 0.01)
        c.p.fillRect(c.up.rect(12 * s, H / 2 - 0.2 * H * v, 12 * s, 0.2 * H * v), rgb(0, 0.8, 0, 0.8));
}
