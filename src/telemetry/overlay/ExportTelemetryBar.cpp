/*
 * Draws the telemetry bar. `prepare` turns one sample into the frame's colours, blink state and
 * symbol images, and `drawExportTelemetryBar` places them on the cells of ExportOverlayLayout's
 * bar, each x the bar's left edge plus a cell offset and each y relative to the bar's bottom.
 * Every length is a multiple of the canvas scale s, so the resources, layout and canvas must come
 * from the same frame size.
 */
#include "telemetry/overlay/ExportOverlayElements.h"
#include "telemetry/overlay/OverlayColours.h"
#include "telemetry/overlay/OverlayText.h"

#include <algorithm>
#include <cmath>

using namespace overlaycolours;

ExportFrameResources ExportFrameResources::prepare(const OverlayCanvas &c, OverlaySymbols &symbols,
                                                   const TelemetrySample &sample, double outputSeconds)
{
    ExportFrameResources r;
    const double s = c.s;
    // Every text in the bar uses this one 24 s font, so a single centred baseline serves all
    // cells.
    r.baseFont = c.font(24 * s);
    const overlaytext::AutopilotLabel label = overlaytext::autopilotLabel(sample.autopilotState);
    r.autopilotLabel = label.text;
    r.autopilotEngaged = label.engaged;
    // Both blinkers share one phase from output time, so two lit blinkers flash in step; a blinker
    // that is off never lights.
    const bool phase = overlaytext::exportBlinkPhase(outputSeconds);
    r.leftLit = sample.blinkerLeft && phase;
    r.rightLit = sample.blinkerRight && phase;
    // Green only above 1.0; a position of exactly 1.0 or less stays white.
    r.acceleratorTint = sample.acceleratorPosition > 1.0f ? systemcolors::green() : QColor(Qt::white);
    r.brakeTint = sample.brakeApplied ? systemcolors::red() : grey(1.0, 0.3);
    r.brakeTextColour = sample.brakeApplied ? rgb(1, 0, 0) : grey(0.6);
    // The wheel is twice the other symbols' 28 s because it fills the whole 56 s band of the bar.
    r.speedometer = symbols.symbol(QStringLiteral("speedometer"), 28 * s, QFont::Normal, Qt::white);
    r.steeringWheel = symbols.symbol(QStringLiteral("steeringwheel"), 56 * s, QFont::Normal, Qt::white);
    r.accelerator =
        symbols.symbol(QStringLiteral("pedal.accelerator"), 28 * s, QFont::Normal, r.acceleratorTint);
    r.brake = symbols.symbol(QStringLiteral("pedal.brake"), 28 * s,
                             sample.brakeApplied ? QFont::Bold : QFont::Normal, r.brakeTint);
    return r;
}

namespace
{

double aspectWidth(const QImage &image, double height)
{
    // Width that keeps the image's aspect at the given height; an image with no height counts as
    // square. Example: a 40 × 20 image at height 28 gives 56.
    return image.height() > 0 ? height * image.width() / image.height() : height;
}

// A symbol at cell height h, centred in the cell's width when narrower, on the bar's band.
void drawSymbolInCell(const OverlayCanvas &c, const QImage &image, double cellLeft, double barBottom,
                      double barHeight, double h)
{
    if (image.isNull())
        return;
    const double w = aspectWidth(image, h);
    // The centring offset is clamped at zero, so a symbol wider than tall starts at the cell's
    // left edge. Example: h 28, w 20 gives an offset of 4.
    const double x = cellLeft + std::max(0.0, (h - w) / 2);
    c.drawImage(QRectF(x, barBottom + (barHeight - h) / 2, w, h), image);
}

void drawArrow(const OverlayCanvas &c, double cx, double cy, double a, bool pointsLeft, const QColor &colour)
{
    // h is the arrow's half length, n the notch of its head and k the shaft's half thickness; the
    // seven points trace a head tipped at cx − h and a shaft out to cx + h for the left arrow.
    const double h = a / 2, n = 0.08 * a, k = 0.22 * a;
    const double m = pointsLeft ? 1 : -1; // the right arrow mirrors the left one about cx
    c.fillPolygon({{cx - m * h, cy},
                   {cx + m * n, cy + h},
                   {cx - m * n, cy + k},
                   {cx + m * h, cy + k},
                   {cx + m * h, cy - k},
                   {cx - m * n, cy - k},
                   {cx + m * n, cy - h}},
                  colour);
}

} // namespace

void drawExportTelemetryBar(const OverlayCanvas &c, const ExportOverlayLayout &layout,
                            const TelemetrySample &sample, const ExportFrameResources &r,
                            OverlaySymbols &symbols, SpeedUnit unit, const QString &localeName)
{
    const double s = c.s;
    const QRectF bar = layout.bar();
    const double x0 = bar.x(), y0 = bar.y(), bh = bar.height();
    const ExportOverlayLayout::BarCells cells = layout.barCells();

    // A 55 % black background with corners of 12 s.
    c.fillRoundedRect(bar, 12 * s, grey(0, 0.55));

    // Arrows are 10 % larger than the 28 s symbols and centred at 28 s, the middle of the 56 s
    // bar.
    const double a = 28 * s * 1.1;
    const QColor litArrow = rgb(0.2, 0.85, 0.3), dimArrow = grey(1.0, 0.25);
    drawArrow(c, x0 + cells.leftArrowCentre, y0 + 28 * s, a, true, r.leftLit ? litArrow : dimArrow);

    for (int i = 0; i < cells.dividerCount; ++i)
        c.p.fillRect(c.up.rect(x0 + cells.dividers[i], y0 + 12 * s, 1.5 * s, 32 * s), grey(1.0, 0.25));

    // Computed once from the font's metrics, not from any text, so every cell's text shares one
    // baseline.
    const double baseline = c.centredBaseline(r.baseFont, y0, bh);

    // Brake.
    drawSymbolInCell(c, r.brake, x0 + cells.brake, y0, bh, 28 * s);
    c.text(x0 + cells.brakeText, baseline, sample.brakeApplied ? QStringLiteral("ON") : QStringLiteral("OFF"),
           r.baseFont, r.brakeTextColour);

    // Steering: the wheel turns by half the angle, clockwise for a positive angle.
    if (!r.steeringWheel.isNull()) {
        // Placed as drawSymbolInCell would place it, then rotated about its own centre, so the
        // wheel turns in place in its cell.
        const double h = 56 * s, w = aspectWidth(r.steeringWheel, h);
        const double left = x0 + cells.steering + std::max(0.0, (h - w) / 2);
        const double bottom = y0 + (bh - h) / 2;
        c.drawRotatedImage(r.steeringWheel, left + w / 2, bottom + h / 2, w, h, sample.steeringAngle * 0.5);
    }
    c.text(x0 + cells.steeringText, baseline, overlaytext::steeringOneDecimal(sample.steeringAngle),
           r.baseFont, Qt::white);

    // Speed.
    drawSymbolInCell(c, r.speedometer, x0 + cells.speed, y0, bh, 28 * s);
    c.text(x0 + cells.speedText, baseline, overlaytext::speed(sample.speedKMH, unit, localeName), r.baseFont,
           Qt::white);

    // Accelerator.
    drawSymbolInCell(c, r.accelerator, x0 + cells.accelerator, y0, bh, 28 * s);
    c.text(x0 + cells.acceleratorText, baseline, overlaytext::accelerator(sample), r.baseFont, Qt::white);

    // Gear.
    c.text(x0 + cells.gear, baseline, overlaytext::barGear(sample.gearState), r.baseFont, Qt::white);

    // Autopilot.
    if (layout.autopilotCell) {
        // Requested per frame rather than in `prepare`: bold blue when engaged, normal 30 % white
        // otherwise.
        const QImage hands = symbols.symbol(QStringLiteral("steeringwheel.and.hands"), 28 * s,
                                            r.autopilotEngaged ? QFont::Bold : QFont::Normal,
                                            r.autopilotEngaged ? systemcolors::blue() : grey(1.0, 0.3));
        drawSymbolInCell(c, hands, x0 + cells.autopilot, y0, bh, 28 * s);
        // Only the engaged state shows the label text; otherwise the cell always reads "OFF" in
        // grey.
        if (r.autopilotEngaged)
            c.text(x0 + cells.autopilotText, baseline, r.autopilotLabel, r.baseFont, rgb(0.2, 0.5, 1.0));
        else
            c.text(x0 + cells.autopilotText, baseline, QStringLiteral("OFF"), r.baseFont, grey(0.6));
    }

    // The same size and height as the left arrow, mirrored.
    drawArrow(c, x0 + cells.rightArrowCentre, y0 + 28 * s, a, false, r.rightLit ? litArrow : dimArrow);
}
