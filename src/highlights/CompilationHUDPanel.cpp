/*
 * Draws the HUD burn-in panel: a rounded box holding a speed dial with number and unit, a gear row
 * with blinker arrows and an optional autopilot badge, and a pedal row with brake, steering wheel
 * and accelerator. Every size is a multiple of the unit u, and each row sits at an offset from the
 * panel's Y. The compilationhud functions keep the value-to-look rules (dial fraction and colour,
 * gear text and colour, accelerator threshold) apart from the drawing. Painter state is saved and
 * restored around the whole panel.
 */
#include "highlights/CompilationHUDPanel.h"

#include "platform/drawing/Fonts.h"
#include "platform/drawing/YUpPainter.h"
#include "telemetry/TelemetryDrawingKit.h"
#include "telemetry/TelemetryText.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

using namespace telemetrydrawing;
namespace text = telemetrytext;

namespace compilationhud
{

double dialFraction(double speedKMH)
{
    // Full scale is 250 km/h: 125 gives 0.5, anything above 250 is capped at 1.
    const double f = speedKMH / 250.0;
    if (!(f > 0))
        return 0; // negative, zero or not a number
    return std::min(f, 1.0);
}

QColor dialColour(double speedKMH)
{
    // Thresholds are strict: exactly 130 is orange, exactly 90 grey.
    if (speedKMH > 130)
        return rgb(1, 0.2, 0.2, 0.9);
    if (speedKMH > 90)
        return rgb(1, 0.55, 0.1, 0.9);
    return gray(0.92, 0.9);
}

bool acceleratorGreen(float acceleratorPosition)
{
    // Strictly above 3, so exactly 3 still shows the white pedal.
    return acceleratorPosition > 3.0f;
}

QString gearText(std::optional<TelemetrySample::GearState> gear)
{
    return gear ? text::gearLetter(gear) : QStringLiteral("–");
}

QColor gearColour(std::optional<TelemetrySample::GearState> gear)
{
    // Every state but drive and reverse, including none, is grey.
    if (gear == TelemetrySample::GearState::drive)
        return gray(1, 1);
    if (gear == TelemetrySample::GearState::reverse)
        return rgb(1, 0.25, 0.25);
    return gray(0.55, 1);
}

} // namespace compilationhud

namespace
{
constexpr double kDegree = std::numbers::pi / 180.0;

void strokeArc(const YUpPainter &up, double cx, double cy, double r, double fromDeg, double toDeg,
               const QColor &colour, double width)
{
    QPainterPath path;
    // Angles arrive in degrees and are converted to radians here.
    up.addArc(path, cx, cy, r, fromDeg * kDegree, toDeg * kDegree, true);
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    up.painter().strokePath(path, pen);
}

void centredText(const YUpPainter &up, double cx, double baseline, const QString &t, const QFont &font,
                 const QColor &colour)
{
    up.drawText(cx - up.measure(font, t).width / 2, baseline, t, font, colour);
}

// A pedal picture 34u wide centred on (cx, p) with its label 19.2u below its lower edge; an absent
// picture draws neither.
void pedal(const YUpPainter &up, double u, const QImage &image, double cx, double p, const QString &label,
           const QColor &labelColour, const QFont &font)
{
    if (image.isNull())
        return;
    const double ratio = aspect(image);
    const double w = 34 * u;
    // An aspect of 0.85 gives a height of 40u for the 34u width; an aspect of 0 falls back to a
    // square.
    const double h = ratio > 0 ? w / ratio : w;
    up.painter().setRenderHint(QPainter::SmoothPixmapTransform, true);
    up.drawImage(cx - w / 2, p - h / 2, w, h, image);
    centredText(up, cx, p - h / 2 - 19.2 * u, label, font, labelColour);
}

} // namespace

void drawCompilationHUDPanel(const YUpPainter &up, double, double height, double u, const TelemetrySample &s,
                             const TelemetrySymbols &symbols, SpeedUnit speedUnit, bool hasAutopilotTier,
                             bool blinkerPhase, const QString &localeName)
{
    QPainter &painter = up.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    const double x = 20 * u;
    const double w = 220 * u;
    const double h = 290 * u;
    // The box spans Y to Y + h, so its far edge always sits 20u inside height.
    const double Y = height - 20 * u - h;
    {
        QPainterPath panel;
        panel.addRoundedRect(up.rect(x, Y, w, h), 14 * u, 14 * u);
        painter.fillPath(panel, gray(0.1, 0.82));
        painter.strokePath(panel, QPen(gray(1, 0.18), 1.5 * u));
    }

    // Dial.
    const double dcx = 130 * u;
    const double dcy = Y + 198.2 * u;
    const double r = 70 * u;
    const double lw = 9.1 * u;
    strokeArc(up, dcx, dcy, r, 225, 315, gray(1, 0.15), lw);
    const double f = compilationhud::dialFraction(s.speedKMH);
    // Below 0.005 only the background arc shows; the value arc ends at 225 − 270f degrees, so 125
    // km/h ends it at 90.
    if (f > 0.005)
        strokeArc(up, dcx, dcy, r, 225, 225 - 270 * f, compilationhud::dialColour(s.speedKMH), lw);
    {
        QPen tick(gray(1, 0.35), 1.5 * u);
        tick.setCapStyle(Qt::FlatCap);
        painter.setPen(tick);
        // Eleven ticks 27° apart span the full 270° from 225° to −45°, each reaching 5.46u either
        // side of the radius.
        for (int i = 0; i <= 10; ++i) {
            const double angle = (225 - 27 * i) * kDegree;
            painter.drawLine(up.polar(dcx, dcy, r + 5.46 * u, angle),
                             up.polar(dcx, dcy, r - 5.46 * u, angle));
        }
    }

    // Speed number and unit.
    const QFont number = Fonts::font(Fonts::Family::avenirNextBold, 38 * u, QFont::Bold, painter.device());
    centredText(up, dcx, dcy + 1.9 * u, text::roundedSpeed(s.speedKMH, speedUnit, localeName), number,
                gray(1, 1));
    centredText(up, dcx, dcy - 19 * u, text::unitLabel(speedUnit, localeName), up.font(14 * u),
                gray(0.65, 1));

    // Gear row.
    const double G = Y + 106 * u;
    const QFont gearFont = up.font(30 * u);
    const QString gear = compilationhud::gearText(s.gearState);
    const double gw = up.measure(gearFont, gear).width;
    const bool badge = hasAutopilotTier && text::autopilotActive(s.autopilotState);
    double gx = 130 * u - gw / 2;
    if (badge) {
        const QFont badgeFont = up.font(16 * u);
        const QString label = text::autopilotLabel(s.autopilotState);
        const auto m = up.measure(badgeFont, label);
        // With a badge the gear shifts left so gear and badge share the 130u centre; the badge box
        // is the label's ascent plus descent with 4u above and below.
        gx = 130 * u - (gw + m.width + 26 * u) / 2;
        const double bx = gx + gw + 48 * u;
        up.fillRoundedRect(bx, G + 6 * u - m.descent - 4 * u, m.width + 16 * u, m.ascent + m.descent + 8 * u,
                           5 * u, rgb(0.2, 0.45, 1, 0.85));
        up.drawText(bx + 8 * u, G + 6 * u, label, badgeFont, gray(1, 1));
    }
    up.drawText(gx, G, gear, gearFont, compilationhud::gearColour(s.gearState));
    const double ay = G + 12 * u;
    const std::initializer_list<QPointF> arrow = {
        {-14.4 * u, 0},        {2.4 * u, 14 * u},    {2.4 * u, 5.04 * u}, {14.4 * u, 5.04 * u},
        {14.4 * u, -5.04 * u}, {2.4 * u, -5.04 * u}, {2.4 * u, -14 * u}};
    // Both arrows share one outline, the right one passing true; each lights only while its signal
    // is on and blinkerPhase is true, so the caller's alternating blinkerPhase makes it flash.
    fillPolygon(up, gx - 23 * u, ay, arrow, false,
                s.blinkerLeft && blinkerPhase ? blinkerLit() : blinkerUnlit());
    fillPolygon(up, gx + gw + 23 * u, ay, arrow, true,
                s.blinkerRight && blinkerPhase ? blinkerLit() : blinkerUnlit());

    // Pedal row.
    const double P = Y + 62.6 * u;
    const QFont labelFont = up.font(16 * u);
    pedal(up, u, s.brakeApplied ? symbols.hudPedalBrakeRed : symbols.hudPedalBrakeDim, 57 * u, P,
          text::brake(s.brakeApplied), s.brakeApplied ? rgb(1, 0, 0) : gray(0.5, 1), labelFont);
    if (!symbols.hudSteeringWheel.isNull()) {
        const double ratio = aspect(symbols.hudSteeringWheel);
        const double ww = 60 * u;
        // The 60u wheel turns by minus half the steering angle; with no wheel picture only its
        // label is drawn.
        drawImageTurned(up, symbols.hudSteeringWheel, 130 * u, P, ww, ratio > 0 ? ww / ratio : ww,
                        -0.5 * double(s.steeringAngle));
    }
    centredText(up, 130 * u, P - 47.6 * u, text::steering(s.steeringAngle, 0), labelFont, gray(0.5, 1));
    pedal(up, u,
          compilationhud::acceleratorGreen(s.acceleratorPosition) ? symbols.hudPedalAccelGreen
                                                                  : symbols.hudPedalAccelWhite,
          203 * u, P, text::accelerator(s), gray(0.5, 1), labelFont);
    painter.restore();
}
