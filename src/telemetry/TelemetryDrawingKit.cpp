/*
 * Drawing helpers shared by the telemetry overlays, all working through a YUpPainter in y-up
 * units: a filled polygon and blinker arrow, image sizing and turning, and the whole telemetry bar
 * built from them. drawTelemetryBar lays its cells out left to right with a running x, each cell a
 * divider, an icon or arrow and a label. It saves and restores the painter so its antialiasing
 * hint stays inside the call.
 */
#include "telemetry/TelemetryDrawingKit.h"

#include "telemetry/TelemetryText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace telemetrydrawing
{

double gaugeLabelBaseline(double yUpTop, double u, const QFontMetricsF &metrics)
{
    // Subtracting moves the baseline down in y-up space, and the larger drop wins: u = 0.5 gives
    // 7, but a cap height of 9 gives 12, so the baseline sits 12 below the top.
    return yUpTop - std::max(14 * u, 3.0 + metrics.capHeight());
}

void fillPolygon(const YUpPainter &up, double cx, double cy, std::initializer_list<QPointF> points,
                 bool mirror, const QColor &colour)
{
    QPolygonF polygon;
    for (const QPointF &p : points)
        polygon << up.point(cx + (mirror ? -p.x() : p.x()), cy + p.y());
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(polygon);
    path.closeSubpath();
    QPainter &painter = up.painter();
    // save/restore keeps the antialiasing hint from leaking into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, colour);
    painter.restore();
}

void fillBarArrow(const YUpPainter &up, double cx, double cy, double a, bool mirror, const QColor &colour)
{
    // The tip is at −0.48a and the tail at +0.48a, so the arrow is 0.96a wide; the head's base at
    // 0.08a spans ±0.5a and the shaft ±0.18a. With a = 30.8u it is about 29.6u wide.
    fillPolygon(up, cx, cy,
                {{-0.48 * a, 0},
                 {0.08 * a, 0.5 * a},
                 {0.08 * a, 0.18 * a},
                 {0.48 * a, 0.18 * a},
                 {0.48 * a, -0.18 * a},
                 {0.08 * a, -0.18 * a},
                 {0.08 * a, -0.5 * a}},
                mirror, colour);
}

double aspect(const QImage &image)
{
    if (image.isNull() || image.height() <= 0)
        return 0;
    return double(image.width()) / double(image.height());
}

void drawImageTurned(const YUpPainter &up, const QImage &image, double cx, double cy, double w, double h,
                     double degreesCcw)
{
    if (image.isNull())
        return;
    QPainter &painter = up.painter();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(up.point(cx, cy));
    if (std::isfinite(degreesCcw))
        painter.rotate(YUpPainter::rotationDegrees(degreesCcw * std::numbers::pi / 180.0));
    painter.drawImage(QRectF(-w / 2, -h / 2, w, h), image);
    painter.restore();
}

namespace
{
// A bar icon `box` high (and as wide as its aspect makes it, centred in a square cell) whose
// cell begins at `left`, centred on the bar's middle.
void drawBarIcon(const YUpPainter &up, const QImage &image, double left, double box, double u)
{
    if (image.isNull())
        return;
    const double ratio = aspect(image);
    // An image with no area falls back to a square box × box.
    const double d = ratio > 0 ? box * ratio : box;
    // A narrower icon is shifted to the middle of its box-wide cell, while a wider one starts at
    // left; y = 54u − box/2 centres it on 54u, the middle of the bar (26u + 56u / 2).
    up.drawImage(left + std::max(0.0, (box - d) / 2), 54 * u - box / 2, d, box, image);
}
} // namespace

void drawTelemetryBar(const YUpPainter &up, const TelemetryBar &bar, const TelemetrySample &s,
                      const TelemetrySymbols &symbols)
{
    namespace text = telemetrytext;
    const double u = bar.u;
    const double x0 = bar.x0;
    up.painter().save();
    up.painter().setRenderHint(QPainter::Antialiasing, true);
    up.fillRoundedRect(x0, 26 * u, bar.width, 56 * u, 12 * u, gray(0, 0.55));

    const QFont font = up.font(24 * u);
    const QFontMetricsF metrics(font, up.painter().device());
    // Centres the font's ascent + descent in the 56u bar, then lifts the baseline by the descent;
    // u = 1, ascent 22 and descent 6 give 26 + 14 + 6 = 46.
    const double baseline =
        26 * u + (56 * u - (metrics.ascent() + metrics.descent())) / 2 + metrics.descent();
    auto label = [&](double x, const QString &t, const QColor &colour) {
        up.drawText(x, baseline, t, font, colour);
    };
    auto divider = [&](double x) { up.fillRect(x, 38 * u, 1.5 * u, 32 * u, gray(1, 0.25)); };

    const double a = 30.8 * u;
    const bool leftLit = s.blinkerLeft && bar.blinkerPhase;
    const bool rightLit = s.blinkerRight && bar.blinkerPhase;
    fillBarArrow(up, x0 + 25.4 * u, 54 * u, a, false, leftLit ? blinkerLit() : blinkerUnlit());
    // The left arrow's cell is 50.8u wide with the arrow centred at 25.4u. The advances below
    // reach 671.8u at the last divider, and the same 50.8u cell for the right arrow makes 722.6u;
    // the Autopilot cell adds 201.5u, giving 924.1u.
    double x = x0 + 50.8 * u;

    divider(x);
    x += 13.5 * u;
    drawBarIcon(up, s.brakeApplied ? symbols.pedalBrakeRed : symbols.pedalBrakeDim, x, 28 * u, u);
    x += 36 * u;
    label(x, text::brake(s.brakeApplied), s.brakeApplied ? rgb(1, 0, 0) : gray(0.6, 1));
    x += 52 * u;

    divider(x);
    x += 25.5 * u;
    if (const QImage &wheel = symbols.steeringWheel; !wheel.isNull()) {
        const double ratio = aspect(wheel);
        // The wheel gets a 56u cell, twice the 28u box of the other icons.
        const double d = ratio > 0 ? 56 * u * ratio : 56 * u;
        const double left = x + std::max(0.0, (56 * u - d) / 2);
        // Half the steering angle, negated so a positive angle turns clockwise: an angle of 90
        // turns the wheel 45° clockwise.
        drawImageTurned(up, wheel, left + d / 2, 54 * u, d, 56 * u, -0.5 * double(s.steeringAngle));
    }
    x += 64 * u;
    label(x, text::steering(s.steeringAngle, 1), Qt::white);
    x += 80 * u;

    divider(x);
    x += 25.5 * u;
    drawBarIcon(up, symbols.speedometer, x, 28 * u, u);
    x += 36 * u;
    label(x, bar.speedText, Qt::white);
    x += 110 * u;

    divider(x);
    x += 25.5 * u;
    // The bar's pedal turns green above 1 %, the heads-up panels' above 3 %.
    drawBarIcon(up, s.acceleratorPosition > 1.0f ? symbols.pedalAccelGreen : symbols.pedalAccelWhite, x,
                28 * u, u);
    x += 36 * u;
    label(x, text::accelerator(s), Qt::white);
    x += 60 * u;

    divider(x);
    x += 25.5 * u;
    label(x, text::gearLetter(s.gearState), Qt::white);
    x += 30 * u;

    if (bar.autopilot) {
        divider(x);
        x += 25.5 * u;
        const bool active = text::autopilotActive(s.autopilotState);
        drawBarIcon(up, active ? symbols.autopilotBlue : symbols.autopilotDim, x, 28 * u, u);
        x += 36 * u;
        if (active)
            label(x, text::autopilotLabel(s.autopilotState), rgb(0.2, 0.5, 1));
        else
            label(x, QStringLiteral("OFF"), gray(0.6, 1));
        x += 140 * u;
    }
    divider(x);
    x += 1.5 * u;
    fillBarArrow(up, x + 25.4 * u, 54 * u, a, true, rightLit ? blinkerLit() : blinkerUnlit());
    // Restores the state saved at the start, so the caller's painter comes back unchanged.
    up.painter().restore();
}

} // namespace telemetrydrawing
