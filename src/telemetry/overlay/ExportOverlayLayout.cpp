/*
 * Lays out the export overlay on a 1920-wide design scaled by s = width / 1920, so a 3840-wide
 * frame doubles every size. The bar is centred horizontally and the two meters sit 32 either side
 * of it; the other panels are placed from the frame's edges.
 */
#include "telemetry/overlay/ExportOverlayLayout.h"

ExportOverlayLayout::ExportOverlayLayout(double width, double height, bool hasAutopilotTier)
    : W(width), H(height), s(width / 1920.0), autopilotCell(hasAutopilotTier)
{
}

QRectF ExportOverlayLayout::bar() const
{
    const double w = barWidth();
    return {(W - w) / 2, 76 * s, w, 56 * s};
}

ExportOverlayLayout::BarCells ExportOverlayLayout::barCells() const
{
    // Fixed cells: a longer text runs into the next cell rather than moving it.
    BarCells c{};
    // The cell positions are fixed design offsets from the bar's left edge, and all are scaled by
    // s.
    c.leftArrowCentre = 25.4 * s;
    c.brake = 64.3 * s;
    c.brakeText = 100.3 * s;
    c.steering = 177.8 * s;
    c.steeringText = 241.8 * s;
    c.speed = 347.3 * s;
    c.speedText = 383.3 * s;
    c.accelerator = 518.8 * s;
    c.acceleratorText = 554.8 * s;
    c.gear = 640.3 * s;
    const double common[] = {50.8, 152.3, 321.8, 493.3, 614.8, 670.3};
    for (int i = 0; i < 6; ++i)
        c.dividers[i] = common[i] * s;
    // The autopilot cell adds a seventh divider and moves the right arrow from 697.2 to 898.7;
    // without it, the autopilot positions are -1 and only six dividers count.
    if (autopilotCell) {
        c.autopilot = 695.8 * s;
        c.autopilotText = 731.8 * s;
        c.dividers[6] = 871.8 * s;
        c.dividerCount = 7;
        c.rightArrowCentre = 898.7 * s;
    } else {
        c.autopilot = c.autopilotText = -1;
        c.dividerCount = 6;
        c.rightArrowCentre = 697.2 * s;
    }
    return c;
}

QRectF ExportOverlayLayout::gMeter() const
{
    const QRectF b = bar();
    return {b.x() + b.width() + 32 * s, 20 * s, 168 * s, 168 * s};
}

QRectF ExportOverlayLayout::zBounce() const
{
    return {bar().x() - 32 * s - 168 * s, 20 * s, 168 * s, 168 * s};
}

QRectF ExportOverlayLayout::energyTrack() const
{
    return {12 * s, H / 2 - 0.2 * H, 12 * s, 0.4 * H};
}

QRectF ExportOverlayLayout::headsUpDisplay() const
{
    return {20 * s, H - 20 * s - 290 * s, 220 * s, 290 * s};
}

QRectF ExportOverlayLayout::mapPanel() const
{
    const double m = 220 * s;
    return {W - m - 16 * s, H - m - 16 * s, m, m};
}

QRectF ExportOverlayLayout::badge(double pixelWidth, double pixelHeight) const
{
    const double h = 100 * s;
    // The width follows the picture's aspect at a height of 100; a pixel height that is not
    // positive gives width 0.
    const double w = pixelHeight > 0 ? h * pixelWidth / pixelHeight : 0;
    return {W - w - 10 * s, 10 * s, w, h};
}
