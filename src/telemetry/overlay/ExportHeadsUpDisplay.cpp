/*
 * Draws the heads-up panel of an export frame: a rounded backdrop, a speed arc with ticks and a
 * number, the gear letter between two blinker arrows with an optional autopilot pill, then a pedal
 * row of brake, steering wheel and accelerator symbols. Every length is a design size times the
 * canvas scale `c.s`, and every position is an offset from the rectangle the layout gives for the
 * panel. Pictures come from `symbols`, the blinker state from the prepared frame resources, and
 * the texts from overlaytext.
 */
#include "telemetry/overlay/ExportOverlayElements.h"
#include "telemetry/overlay/OverlayColours.h"
#include "telemetry/overlay/OverlayText.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

using namespace overlaycolours;

namespace
{

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

void strokeArc(const OverlayCanvas &c, double cx, double cy, double r, double fromDeg, double toDeg,
               const QColor &colour, double width)
{
    QPainterPath path;
    // The angles are converted here, so callers pass degrees; the path goes through the canvas's
    // y-up helper and is stroked with flat caps, so the arc ends stop square at the given angles.
    c.up.addArc(path, cx, cy, r, radians(fromDeg), radians(toDeg), true);
    c.p.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
}

// The drawn height of a picture drawn `width` wide, keeping its aspect.
double heightForWidth(const QImage &image, double width)
{
    // A picture of zero width would divide by zero, so it falls back to a square of the given
    // width.
    return image.width() > 0 ? width * image.height() / image.width() : width;
}

} // namespace

void drawExportHeadsUpDisplay(const OverlayCanvas &c, const ExportOverlayLayout &layout,
                              const TelemetrySample &sample, const ExportFrameResources &r,
                              OverlaySymbols &symbols, SpeedUnit unit, bool hasAutopilotTier,
                              const QString &localeName)
{
    const double s = c.s;
    const QRectF panel = layout.headsUpDisplay();
    const double px = panel.x(), py = panel.y(), pw = panel.width();

    // 1. Panel.
    c.fillRoundedRect(panel, 14 * s, grey(0.1, 0.82));
    c.strokeRoundedRect(panel, 14 * s, grey(1.0, 0.18), 1.5 * s);

    // 2. Speed gauge.
    const double radius = 0.35 * 200 * s, lineWidth = 0.13 * radius;
    // cx is the panel's horizontal centre; cy lies 0.58 of the panel's 290 design height plus 30
    // from py, so 198.2 at s = 1.
    const double cx = px + pw / 2, cy = py + 0.58 * 290 * s + 18 * s + 12 * s;
    strokeArc(c, cx, cy, radius, 225, 315, grey(1.0, 0.15), lineWidth);
    // Not a number (or negative) fills nothing.
    double f = sample.speedKMH / 250.0;
    // Full scale is 250 km/h, so 125 km/h gives f = 0.5. Only a NaN or infinite speed fails
    // isfinite: positive infinity then fills the whole arc, and NaN fills none because its
    // comparison is false.
    f = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : (sample.speedKMH > 0 ? 1.0 : 0.0);
    // No fill is drawn below 0.005 of full scale, which is 1.25 km/h.
    if (f > 0.005) {
        const QColor colour = sample.speedKMH > 130  ? rgb(1.0, 0.2, 0.2, 0.9)
                              : sample.speedKMH > 90 ? rgb(1.0, 0.55, 0.1, 0.9)
                                                     : grey(0.92, 0.9);
        // The fill sweeps 270° times f from 225°, so f = 0.5 ends at 90° and f = 1 ends at -45°.
        strokeArc(c, cx, cy, radius, 225, 225 - 270 * f, colour, lineWidth);
    }
    // The eleven ticks are 27° apart and cover the same 270°, one for every 25 km/h, each reaching
    // 0.6 line widths either side of the arc.
    for (int i = 0; i <= 10; ++i) {
        const double angle = radians(225 - 27.0 * i);
        const double outer = radius + 0.6 * lineWidth, inner = radius - 0.6 * lineWidth;
        const QPointF a(cx + outer * std::cos(angle), cy + outer * std::sin(angle));
        const QPointF b(cx + inner * std::cos(angle), cy + inner * std::sin(angle));
        c.strokeLine(a, b, grey(1.0, 0.35), 1.5 * s);
    }

    // 3-4. Speed number and unit.
    const QFont numberFont = c.font(38 * s, QFont::Bold, true);
    const QString number = overlaytext::headsUpSpeedText(sample.speedKMH, unit, localeName);
    // Both texts are centred on cx by subtracting half their measured width; the unit sits half a
    // number size from the centre, on the other side from the number.
    c.text(cx - c.width(numberFont, number) / 2, cy + 0.05 * 38 * s, number, numberFont, Qt::white);
    const QFont unitFont = c.font(14 * s, QFont::Medium);
    const QString unitText = overlaytext::unitLabel(unit, localeName);
    c.text(cx - c.width(unitFont, unitText) / 2, cy - 0.5 * 38 * s, unitText, unitFont, grey(0.65));

    // 5-6. Gear letter and autopilot pill.
    const double F = 30 * s;
    const double gy = py + 70 * s + 18 * s + 18 * s;
    const QFont gearFont = c.font(F, QFont::ExtraBold);
    const overlaytext::ColouredText gear = overlaytext::headsUpGear(sample.gearState);
    const double gearWidth = c.width(gearFont, gear.text);
    double gearX = cx - gearWidth / 2;
    // An empty pill leaves the gear letter centred alone on cx.
    const QString pill = overlaytext::autopilotPill(sample.autopilotState, hasAutopilotTier);
    if (!pill.isEmpty()) {
        const QFont pillFont = c.font(16 * s, QFont::DemiBold);
        const YUpPainter::TextMetrics m = c.up.measure(pillFont, pill);
        // With a pill, the letter, a gap and the padded pill are centred as one group, which moves
        // the letter left.
        gearX = cx - (gearWidth + 10 * s + m.width + 2 * 8 * s) / 2;
        const double pillX = gearX + gearWidth + 8 * s + F + 10 * s;
        const double baseline = gy + 6 * s;
        c.fillRoundedRect(
            QRectF(pillX, baseline - m.descent - 4 * s, m.width + 16 * s, m.ascent + m.descent + 8 * s),
            5 * s, rgb(0.2, 0.45, 1.0, 0.85));
        c.text(pillX + 8 * s, baseline, pill, pillFont, Qt::white);
    }
    c.text(gearX, gy, gear.text, gearFont, gear.colour);

    // 7. Blinker arrows either side of the gear letter.
    const double yc = gy + 0.4 * F, L = 0.48 * F, h = 0.08 * F, t = 0.18 * 28 * s, A = 0.5 * 28 * s;
    const QColor lit = rgb(0.15, 0.92, 0.2), dim = grey(1.0, 0.18);
    // The arrows are placed relative to gearX and the letter's width, so they follow the letter
    // when a pill moves it.
    const double xl = gearX - 8 * s - F / 2;
    c.fillPolygon({{xl - L, yc},
                   {xl + h, yc + A},
                   {xl + h, yc + t},
                   {xl + L, yc + t},
                   {xl + L, yc - t},
                   {xl + h, yc - t},
                   {xl + h, yc - A}},
                  r.leftLit ? lit : dim);
    const double xr = gearX + gearWidth + 8 * s + F / 2;
    c.fillPolygon({{xr + L, yc},
                   {xr - h, yc + A},
                   {xr - h, yc + t},
                   {xr - L, yc + t},
                   {xr - L, yc - t},
                   {xr - h, yc - t},
                   {xr - h, yc - A}},
                  r.rightLit ? lit : dim);

    // 8-9. Pedal row with the display's own symbols (its accelerator threshold is 3.0).
    const double rowY = py + 35 * s + 18 * s + 0.6 * 16 * s;
    const QFont labelFont = c.font(16 * s);
    const QImage wheel =
        symbols.symbol(QStringLiteral("steeringwheel"), 60 * s, QFont::Normal, grey(1.0, 0.85));
    const QImage brake = symbols.symbol(QStringLiteral("pedal.brake"), 34 * s, QFont::Normal,
                                        sample.brakeApplied ? systemcolors::red() : grey(1.0, 0.3));
    const QImage accel =
        symbols.symbol(QStringLiteral("pedal.accelerator"), 34 * s, QFont::Normal,
                       sample.acceleratorPosition > 3.0f ? systemcolors::green() : grey(1.0, 0.35));

    // A symbol that yields a null image skips both its picture and its label.
    if (!brake.isNull()) {
        const double bx = px + 16 * s + 17 * s + 4 * s;
        const double dh = heightForWidth(brake, 34 * s);
        // The picture is centred on the row line, and its label goes 1.2 label sizes past the
        // picture's bottom edge.
        const double bottom = rowY - dh / 2;
        c.drawImage(QRectF(bx - 17 * s, bottom, 34 * s, dh), brake);
        const QString label = sample.brakeApplied ? QStringLiteral("ON") : QStringLiteral("OFF");
        c.text(bx - c.width(labelFont, label) / 2, bottom - 1.2 * 16 * s, label, labelFont,
               sample.brakeApplied ? rgb(1.0, 0.0, 0.0) : grey(0.5));
    }
    if (!wheel.isNull())
        c.drawRotatedImage(wheel, cx, rowY, 60 * s, heightForWidth(wheel, 60 * s),
                           sample.steeringAngle * 0.5);
    const QString angle = overlaytext::steeringWhole(sample.steeringAngle);
    // The angle text is drawn even without a wheel picture, placed past the wheel's half-width of
    // 30.
    c.text(cx - c.width(labelFont, angle) / 2, rowY - 30 * s - 1.1 * 16 * s, angle, labelFont, grey(0.5));
    if (!accel.isNull()) {
        const double ax = px + pw - 16 * s - 17 * s - 4 * s;
        const double dh = heightForWidth(accel, 34 * s);
        const double bottom = rowY - dh / 2;
        c.drawImage(QRectF(ax - 17 * s, bottom, 34 * s, dh), accel);
        const QString label = overlaytext::accelerator(sample);
        c.text(ax - c.width(labelFont, label) / 2, bottom - 1.2 * 16 * s, label, labelFont, grey(0.5));
    }
}
