/*
 * Draws the telemetry bar, G-meter and bounce meter in a bottom-up coordinate space through
 * YUpPainter. Positions come from layout, which scales a 1920-wide design by u. The tinted icons
 * are cached in the object and rendered again only when their size step or the pixel ratio
 * changes. The neighbouring steps are then rendered on a pool thread.
 */
#include "telemetry/TelemetryOverlayDrawing.h"

#include "platform/AppPools.h"
#include "platform/TsanHandOver.h"
#include "platform/drawing/YUpPainter.h"
#include "telemetry/TelemetryDrawingKit.h"
#include "telemetry/TelemetryText.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

using namespace telemetrydrawing;
namespace text = telemetrytext;

TelemetryOverlayDrawing::Layout TelemetryOverlayDrawing::layout(double width, bool hasAutopilotTier)
{
    Layout l;
    // For a width of 1920, u = 1 and the bar is 722.6 wide starting at x0 = 598.7.
    l.u = width / 1920.0;
    l.barWidth = (hasAutopilotTier ? 924.1 : 722.6) * l.u;
    l.x0 = (width - l.barWidth) / 2;
    l.gaugeSide = 168 * l.u;
    // With u = 1, the G-meter starts at 1353.3, 32 right of the bar's end.
    l.gMeterX = l.x0 + l.barWidth + 32 * l.u;
    // With u = 1, the bounce meter starts at 398.7, so its right edge lies 32 left of the bar.
    l.zBounceX = l.x0 - 32 * l.u - l.gaugeSide;
    // Centres the gauge on a 56u-high band starting at 26u. With u = 1 this is 26 − 56 = −30, so
    // the gauges reach below the view.
    l.gaugeY = 26 * l.u - (l.gaugeSide - 56 * l.u) / 2;
    return l;
}

std::optional<QPointF> TelemetryOverlayDrawing::gDot(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    // Each axis is clamped on its own, so (2, 2) becomes (1, 1) and its distance from the centre
    // can reach √2.
    return QPointF(std::clamp(x, -1.0, 1.0), std::clamp(y, -1.0, 1.0));
}

double TelemetryOverlayDrawing::iconRenderU(double u, double scale)
{
    // Written as !(x > 0) so that NaN also takes this path.
    if (!(u > 0) || !std::isfinite(u) || !(scale > 0) || !std::isfinite(scale))
        return u;
    // Device pixels per unit, rounded up to the next of four steps per doubling (19 % apart).
    const double pixels = u * scale;
    // u = 0.9 at ratio 1 gives log2 ≈ −0.152, ×4 ≈ −0.61, ceil 0, so 1. The 1e-9 keeps an exact
    // step such as u = 1 at ratio 2 from rounding up to the next step.
    return std::exp2(std::ceil(std::log2(pixels) * 4 - 1e-9) / 4) / scale;
}

const TelemetrySymbols &TelemetryOverlayDrawing::icons(double u, double scale)
{
    // The glyphs are drawn scaled into their places, so they are rendered at the next step of a
    // ladder of sizes rather than at every size: a window being resized re-renders at a step
    // change only, and the neighbouring steps are rendered meanwhile on a worker into the shared
    // cache, so that change finds its glyphs ready rather than parsing them in the paint.
    const double renderU = iconRenderU(u, scale);
    // A change of ratio alone re-renders as well, even when the step stays the same.
    if (renderU != m_iconsU || scale != m_iconsScale) {
        m_icons = TelemetrySymbols::render(28 * renderU, scale);
        m_iconsU = renderU;
        m_iconsScale = scale;
        // One step is a factor of about 1.19, so 0.8× lands on the step below and 1.1× on the step
        // above.
        const double below = iconRenderU(renderU * 0.8, scale);
        const double above = iconRenderU(renderU * 1.1, scale);
        // The lambda captures only values, so it does not depend on this object outliving the
        // task.
        AppPools::current().general().start(handover::carry([below, above, scale] {
            TelemetrySymbols::render(28 * below, scale);
            TelemetrySymbols::render(28 * above, scale);
        }));
    }
    // The reference stays valid until a later call changes the step.
    return m_icons;
}

namespace
{

// Flat caps end the line exactly at a and b. The points are given bottom-up and mapped through
// up.point.
void strokeLine(const YUpPainter &up, QPointF a, QPointF b, const QColor &colour, double width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    up.painter().setPen(pen);
    up.painter().drawLine(up.point(a), up.point(b));
}

} // namespace

void TelemetryOverlayDrawing::drawOverlay(QPainter &painter, QSizeF bounds, const TelemetryOverlayNSView &in)
{
    // A zero, negative or non-finite width returns before save, so nothing needs restoring.
    if (!painter.isActive() || !(bounds.width() > 0) || !std::isfinite(bounds.width()) ||
        !std::isfinite(bounds.height()))
        return;
    const YUpPainter up(painter, bounds.height());
    const Layout l = layout(bounds.width(), in.hasAutopilotTier);
    const double u = l.u;
    // Every return after this point must call restore first.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    if (!in.sample) {
        if (in.showNoData && in.showBar) {
            const double px = (bounds.width() - 200 * u) / 2;
            up.fillRoundedRect(px, 26 * u, 200 * u, 56 * u, 12 * u, rgb(0, 0, 0, 0.55));
            const QFont font = up.font(legibleTextSize(18 * u));
            const QString label = QStringLiteral("No Telemetry Data");
            const QRectF box = QFontMetricsF(font, painter.device()).boundingRect(label);
            // Centres the label in the 200u × 56u box, lifted by 0.15 of the text height.
            up.drawText(px + (200 * u - box.width()) / 2,
                        26 * u + (56 * u - box.height()) / 2 + 0.15 * box.height(), label, font,
                        gray(1, 0.6));
        }
        painter.restore();
        return;
    }
    const TelemetrySample &s = *in.sample;
    // Uses a ratio of 1 when the painter has no device.
    const TelemetrySymbols &set = icons(u, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);

    if (in.showBar) {
        TelemetryBar bar;
        bar.x0 = l.x0;
        bar.width = l.barWidth;
        bar.u = u;
        bar.autopilot = in.hasAutopilotTier;
        bar.blinkerPhase = in.blinkerPhase;
        bar.speedText = text::speed(s.speedKMH, in.speedUnit);
        drawTelemetryBar(up, bar, s, set);
    }

    const double G = l.gaugeSide;
    if (in.showGMeter) {
        const double gx = l.gMeterX, gy = l.gaugeY;
        const double cx = gx + G / 2, cy = gy + G / 2;
        // Leaves 6u between the outer ring and the gauge's edge. The inner ring is drawn at half
        // this radius.
        const double R = G / 2 - 6 * u;
        up.fillRoundedRect(gx, gy, G, G, 12 * u, gray(0, 0.55));
        strokeLine(up, {gx + 4 * u, cy}, {gx + G - 4 * u, cy}, gray(1, 0.2), u);
        strokeLine(up, {cx, gy + 4 * u}, {cx, gy + G - 4 * u}, gray(1, 0.2), u);
        painter.setPen(QPen(gray(1, 0.15), 0.5 * u));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(up.point(cx, cy), R / 2, R / 2);
        painter.drawEllipse(up.point(cx, cy), R, R);
        const auto dot = gDot(in.smoothGForceX, in.smoothGForceY);
        QString magnitude = text::kNoValue;
        if (dot) {
            const double r = 5 * u;
            // Green when accelY is negative, red otherwise.
            const bool green = s.accelY < 0;
            const QPointF c(cx + R * dot->x(), cy + R * dot->y());
            up.fillEllipse(c.x(), c.y(), 1.5 * r, 1.5 * r,
                           green ? rgb(0.2, 0.9, 0.3, 0.3) : rgb(1, 0.2, 0.2, 0.3));
            up.fillEllipse(c.x(), c.y(), r, r, green ? rgb(0.2, 0.9, 0.3, 0.9) : rgb(1, 0.2, 0.2, 0.9));
            // Measured on the clamped dot, in ring radii. It stays kNoValue when an input is not
            // finite.
            magnitude = text::magnitude(std::hypot(dot->x(), dot->y()));
        }
        const QFont label = up.font(legibleTextSize(10 * u));
        const QFont mono = up.font(legibleTextSize(10 * u), QFont::DemiBold, true);
        const double baseline = gaugeLabelBaseline(gy + G, u, QFontMetricsF(mono, painter.device()));
        up.drawText(gx + gaugeLabelInset(u), baseline, QStringLiteral("G"), label, gray(1, 0.5));
        // Right-aligns the value at the same inset as the "G" label.
        up.drawText(gx + G - gaugeLabelInset(u) - up.measure(mono, magnitude).width, baseline, magnitude,
                    mono, gray(1, 0.7));
    }
    if (in.showZBounce) {
        const double zx = l.zBounceX, gy = l.gaugeY;
        const double cy = gy + G / 2;
        up.fillRoundedRect(zx, gy, G, G, 12 * u, gray(0, 0.55));
        strokeLine(up, {zx + 8 * u, cy}, {zx + G - 8 * u, cy}, gray(1, 0.2), u);
        const QImage &car = set.carSilhouette;
        // The car is drawn only when its image is loaded and the force is finite. The "Z" label is
        // drawn in every case.
        if (!car.isNull() && std::isfinite(in.smoothZForce)) {
            const double z = std::clamp(in.smoothZForce, -1.0, 1.0);
            // Uses 85 % of the width inside the 8u margins. The height comes from the image's
            // aspect, or equals the width when the aspect is not positive.
            const double w = (G - 16 * u) * 0.85;
            const double ratio = aspect(car);
            const double h = ratio > 0 ? w / ratio : w;
            // z = 1 lifts the car's centre G/2 − 14u above the midline, 70 when u = 1.
            up.drawImage(zx + G / 2 - w / 2, cy + (G / 2 - 14 * u) * z - h / 2, w, h, car);
        }
        const QFont label = up.font(legibleTextSize(10 * u));
        up.drawText(zx + gaugeLabelInset(u),
                    gaugeLabelBaseline(gy + G, u, QFontMetricsF(label, painter.device())),
                    QStringLiteral("Z"), label, gray(1, 0.5));
    }
    painter.restore();
}
