/*
 * Draws the burned-in telemetry layers of one reel frame onto a QPainter, each layer gated by its
 * own switch in the inputs. drawCompilationTelemetryOverlay builds one YUpPainter and one Context,
 * which holds the bar layout and the unit u = W / 1920, and hands that Context to every draw
 * function. The bar and its two gauges are drawn under one shared upward translation. Each
 * GaugePanel saves the painter state and restores it when it goes out of scope. The timestamp text
 * comes from compilationTimestampText, which also stands on its own.
 */
#include "highlights/CompilationTelemetryOverlay.h"

#include "highlights/CompilationHUDPanel.h"
#include "model/TimestampFormatter.h"
#include "platform/drawing/Fonts.h"
#include "platform/drawing/YUpPainter.h"
#include "telemetry/TelemetryDrawingKit.h"
#include "telemetry/TelemetryText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

using namespace telemetrydrawing;
namespace text = telemetrytext;

CompilationBarLayout CompilationBarLayout::make(double width, const TelemetrySample &sample)
{
    CompilationBarLayout layout;
    // Every length scales with W / 1920. For W = 1280: u ≈ 0.667, the bar is 722.6 × 0.667 ≈ 481.7
    // wide and x0 = (1280 − 481.7) / 2 ≈ 399.1.
    layout.u = width / 1920.0;
    layout.hasAutopilotSlots = sample.autopilotState.has_value();
    // The wider bar is chosen only when the sample carries an Autopilot state, even an empty one.
    layout.barWidth = (layout.hasAutopilotSlots ? 924.1 : 722.6) * layout.u;
    layout.x0 = (width - layout.barWidth) / 2;
    return layout;
}

QString compilationTimestampText(double eventStartUnixTime, double timestampSeconds,
                                 const std::optional<QTimeZone> &zone, const QString &localeName)
{
    // The event's start plus the frame's offset gives an absolute Unix time in seconds.
    const double seconds = eventStartUnixTime + timestampSeconds;
    // Far beyond any recording date the conversion to milliseconds would overflow.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e13)
        return {};
    // An absent or invalid zone falls back to the display locale's current time zone.
    return frameDateText(seconds, zone && zone->isValid() ? zone->id() : displaylocale::currentTimeZoneId(),
                         localeName);
}

namespace
{

// Holds references to the painter and the inputs, so a Context must not outlive the draw call that
// builds it.
struct Context {
    const YUpPainter &up;
    const CompilationOverlayInputs &in;
    CompilationBarLayout bar;
    double u;
};

void drawBar(const Context &c)
{
    TelemetryBar bar;
    bar.x0 = c.bar.x0;
    bar.width = c.bar.barWidth;
    bar.u = c.u;
    bar.autopilot = c.bar.hasAutopilotSlots;
    bar.blinkerPhase = c.in.blinkerPhase;
    bar.speedText = text::speed(c.in.sample.speedKMH, c.in.speedUnit, c.in.localeName);
    drawTelemetryBar(c.up, bar, c.in.sample, c.in.symbols);
}

// FlatCap keeps each line exactly as long as its two endpoints, with no cap beyond them.
void strokeLine(const YUpPainter &up, double x1, double y1, double x2, double y2, const QColor &colour,
                double width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    up.painter().setPen(pen);
    up.painter().drawLine(up.point(x1, y1), up.point(x2, y2));
}

// The square panel of a gauge beside the bar, 168 units a side with its left edge at `x`: its
// background drawn on the painter, which is saved and antialiased until the gauge's end.
struct GaugePanel {
    const Context &c;
    double x, y, cx, cy;

    // The panel's top edge sits 30u below the lifted base line, and its centre is 84u in, half of
    // the 168u side.
    GaugePanel(const Context &context, double left)
        : c(context), x(left), y(-30 * context.u), cx(x + 84 * context.u), cy(y + 84 * context.u)
    {
        c.up.painter().save();
        c.up.painter().setRenderHint(QPainter::Antialiasing, true);
        c.up.fillRoundedRect(x, y, 168 * c.u, 168 * c.u, 12 * c.u, gray(0, 0.55));
    }
    // The destructor pairs with the save in the constructor, and copying is deleted so each save
    // gets exactly one restore.
    ~GaugePanel() { c.up.painter().restore(); }
    GaugePanel(const GaugePanel &) = delete;
    GaugePanel &operator=(const GaugePanel &) = delete;

    // The gauge's name in the lower left corner and, when given, its reading in the lower right.
    void labels(const QString &name, const QString &reading = {}) const
    {
        const double u = c.u;
        const QFont small = c.up.font(legibleTextSize(10 * u));
        const double baseline =
            gaugeLabelBaseline(y + 168 * u, u, QFontMetricsF(small, c.up.painter().device()));
        c.up.drawText(x + gaugeLabelInset(u), baseline, name, small, gray(1, 0.5));
        if (reading.isEmpty())
            return;
        // The reading is right-aligned: its measured width is subtracted from the panel's right
        // edge minus the inset.
        const double w = c.up.measure(small, reading).width;
        c.up.drawText(x + 168 * u - gaugeLabelInset(u) - w, baseline, reading, small, gray(1, 0.7));
    }
};

void drawGMeter(const Context &c)
{
    const YUpPainter &up = c.up;
    const TelemetrySample &s = c.in.sample;
    const double u = c.u;
    // The G-meter stands 32u to the right of the bar's right edge.
    const GaugePanel gauge(c, c.bar.x0 + c.bar.barWidth + 32 * u);
    const double x = gauge.x, y = gauge.y, cx = gauge.cx, cy = gauge.cy;
    QPainter &painter = up.painter();
    strokeLine(up, x + 4 * u, cy, x + 164 * u, cy, gray(1, 0.2), u);
    strokeLine(up, cx, y + 4 * u, cx, y + 164 * u, gray(1, 0.2), u);
    painter.setPen(QPen(gray(1, 0.15), 0.5 * u));
    painter.setBrush(Qt::NoBrush);
    for (double radius : {39 * u, 78 * u})
        painter.drawEllipse(up.point(cx, cy), radius, radius);

    // Non-finite axes skip the dot and leave the reading at the no-value text.
    const double ax = double(s.accelX);
    const double ay = double(s.accelY);
    QString magnitude = text::kNoValue;
    if (std::isfinite(ax) && std::isfinite(ay)) {
        // Each axis becomes a fraction of 1 g clamped to ±1, with the x axis sign-flipped. For
        // example, ay = 4.905 gives gy = 0.5, which places the dot 39u from the centre, on the
        // inner ring.
        const double gx = std::clamp(ax / -9.81, -1.0, 1.0);
        const double gy = std::clamp(ay / 9.81, -1.0, 1.0);
        // Zero or positive ay counts as braking and draws red, negative ay draws green.
        const bool braking = ay >= 0;
        const QColor halo = braking ? rgb(1, 0.2, 0.2, 0.3) : rgb(0.2, 0.9, 0.3, 0.3);
        const QColor dot = braking ? rgb(1, 0.2, 0.2, 0.9) : rgb(0.2, 0.9, 0.3, 0.9);
        up.fillEllipse(cx + 78 * u * gx, cy + 78 * u * gy, 7.5 * u, 7.5 * u, halo);
        up.fillEllipse(cx + 78 * u * gx, cy + 78 * u * gy, 5 * u, 5 * u, dot);
        // The magnitude uses the clamped components, so it tops out at √2 ≈ 1.41.
        magnitude = text::magnitude(std::sqrt(gx * gx + gy * gy));
    }
    gauge.labels(QStringLiteral("G"), magnitude);
}

void drawZBounce(const Context &c)
{
    const YUpPainter &up = c.up;
    const double u = c.u;
    // The Z-bounce panel mirrors the G-meter: its right edge stands 32u left of the bar.
    const GaugePanel gauge(c, c.bar.x0 - 32 * u - 168 * u);
    const double x = gauge.x, cx = gauge.cx, cy = gauge.cy;
    strokeLine(up, x + 8 * u, cy, x + 160 * u, cy, gray(1, 0.2), u);
    const QImage &car = c.in.symbols.carSilhouette;
    const double az = double(c.in.sample.accelZ);
    if (!car.isNull() && std::isfinite(az)) {
        // For example, az = −4.905 gives z = 0.5, which moves the silhouette 35u off the centre
        // line.
        const double z = std::clamp(az / -9.81, -1.0, 1.0);
        const double w = 129.2 * u;
        const double ratio = aspect(car);
        // A non-positive aspect falls back to a square image, so the division never uses zero.
        const double h = ratio > 0 ? w / ratio : w;
        up.painter().setRenderHint(QPainter::SmoothPixmapTransform, true);
        up.drawImage(cx - w / 2, cy + 70 * u * z - h / 2, w, h, car);
    }
    gauge.labels(QStringLiteral("Z"));
}

void drawEnergyBar(const Context &c)
{
    const YUpPainter &up = c.up;
    const double u = c.u;
    const double H = c.in.height;
    // The bar reaches 0.2 × H on each side of the vertical middle m.
    const double length = 0.2 * H;
    const double m = H / 2;
    up.painter().save();
    up.painter().setRenderHint(QPainter::Antialiasing, true);
    up.fillRoundedRect(12 * u, m - length, 12 * u, 2 * length, 3 * u, gray(1, 0.08));
    // Antialiasing is turned off so the one-unit midline lands crisply on the pixel grid.
    up.painter().setRenderHint(QPainter::Antialiasing, false);
    up.fillRect(12 * u, m - 0.5, 12 * u, 1, gray(1, 0.3));
    const double ay = double(c.in.sample.accelY);
    if (std::isfinite(ay)) {
        // A full bar means 0.6 g. For example, ay = 2.943 gives v = 0.5, a fill of 0.1 H from m −
        // 0.1 H to the midline.
        const double v = std::clamp(ay / 9.81 / 0.6, -1.0, 1.0);
        // A dead band of ±0.01 draws no fill for readings that are almost zero.
        if (v < -0.01)
            up.fillRect(12 * u, m, 12 * u, length * std::abs(v), gray(1, 0.8));
        else if (v > 0.01)
            up.fillRect(12 * u, m - length * v, 12 * u, length * v, rgb(0, 0.8, 0, 0.8));
    }
    up.painter().restore();
}

void drawTimestamp(const Context &c)
{
    const YUpPainter &up = c.up;
    const double u = c.u;
    const QString stamp =
        compilationTimestampText(c.in.eventStartUnixTime, c.in.timestampSeconds, c.in.timeZone);
    if (stamp.isEmpty())
        return;
    const QFont font = up.font(28 * u, QFont::Bold, true);
    const QRectF bounds = QFontMetricsF(font, up.painter().device()).tightBoundingRect(stamp);
    // The stamp is centred when the HUD panel is burned in, and otherwise sits 20u from the left
    // edge.
    const double x = c.in.burnHUD ? (c.in.width - bounds.width()) / 2 : 20 * u;
    const double y = c.in.height - 20 * u - bounds.height();
    const double o = 2 * u;
    // Eight black copies, offset 2u in every direction, outline the text before the coloured copy
    // is drawn on top.
    const std::pair<double, double> offsets[] = {{-o, -o}, {-o, 0}, {-o, o}, {0, -o},
                                                 {0, o},   {o, -o}, {o, 0},  {o, o}};
    up.painter().save();
    up.painter().setRenderHint(QPainter::TextAntialiasing, true);
    for (const auto &[dx, dy] : offsets)
        up.drawText(x + dx, y + dy, stamp, font, gray(0, 1));
    // Replayed footage gets an orange stamp, live footage a white one.
    up.drawText(x, y, stamp, font, c.in.isReplay ? rgb(1, 0.6, 0) : gray(1, 1));
    up.painter().restore();
}

} // namespace

void drawCompilationTelemetryOverlay(QPainter &painter, const CompilationOverlayInputs &in)
{
    // A non-finite or non-positive size draws nothing.
    if (!std::isfinite(in.width) || !std::isfinite(in.height) || in.width <= 0 || in.height <= 0)
        return;
    const YUpPainter up(painter, in.height);
    const Context c{up, in, CompilationBarLayout::make(in.width, in.sample), in.width / 1920.0};
    if (in.burnTelemetryBar || in.burnGMeter || in.burnZBounce) {
        // The bar and its two gauges stand where the event export puts them: the bar 76 above
        // the bottom edge and the gauges' boxes 20 above it, so no gauge runs off the frame.
        painter.save();
        // In the painter's top-left space a negative y shift moves the bar and gauges up by 50u.
        painter.translate(0, -kCompilationGaugeLift * c.u);
        if (in.burnTelemetryBar)
            drawBar(c);
        if (in.burnGMeter)
            drawGMeter(c);
        if (in.burnZBounce)
            drawZBounce(c);
        painter.restore();
    }
    if (in.burnEnergyBar)
        drawEnergyBar(c);
    if (in.burnHUD)
        drawCompilationHUDPanel(up, in.width, in.height, c.u, in.sample, in.symbols, in.speedUnit,
                                in.hasAutopilotTier, in.blinkerPhase, in.localeName);
    // A non-positive event start means the frame has no known date, so no stamp is drawn.
    if (in.burnTimestamp && in.eventStartUnixTime > 0)
        drawTimestamp(c);
}
