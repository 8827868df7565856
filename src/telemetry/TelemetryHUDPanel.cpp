/*
 * Paints the viewer's heads-up telemetry panel in three stages. model turns the inputs into what
 * to show: speed text and dial fill, colours, which lights and badge are on. geometry turns that
 * model into rectangles measured with fontsFor(nullptr), and paint draws the background, dial,
 * indicator row and wheel row into them. Nothing is kept between calls: paint recomputes the model
 * and geometry each time, and only the tinted glyph images are cached, inside Symbols. The panel's
 * size never depends on the model, so it does not change as the gear or badge come and go.
 */
#include "telemetry/TelemetryHUDPanel.h"

#include "platform/drawing/Fonts.h"
#include "platform/drawing/Symbols.h"
#include "platform/drawing/SystemColors.h"
#include "telemetry/TelemetryText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace text = telemetrytext;

namespace
{

// Fixed sizes in points: the dial box, each blinker arrow, the narrowest gear cell and the gap
// between row items.
constexpr double kDialW = 130, kDialH = 110;
constexpr double kArrowW = 22, kArrowH = 20;
constexpr double kGearMinW = 18;
constexpr double kSpacing = 6;

struct Fonts_ {
    QFont number, unit, gear, badge, small;
};

Fonts_ fontsFor(const QPaintDevice *device)
{
    // fonts() returns these in the same order: number, unit, gear, badge, small.
    return {Fonts::monospaced(28, QFont::Bold, device), Fonts::system(10, QFont::Medium, device),
            Fonts::system(17, QFont::Black, device), Fonts::system(10, QFont::DemiBold, device),
            Fonts::monospaced(10, QFont::Normal, device)};
}

} // namespace

QList<QFont> TelemetryHUDPanel::fonts(const QPaintDevice *device)
{
    const Fonts_ f = fontsFor(device);
    return {f.number, f.unit, f.gear, f.badge, f.small};
}

namespace
{

double widthOf(const QFont &font, const QString &t)
{
    // Measured without a paint device, like the fonts that geometry and paint build with
    // fontsFor(nullptr).
    return QFontMetricsF(font).horizontalAdvance(t);
}

double heightOf(const QFont &font)
{
    return QFontMetricsF(font).height();
}

QString resolvedLocale(const QString &name)
{
    return name.isEmpty() ? displaylocale::currentName() : name;
}

} // namespace

TelemetryHUDPanel::Model TelemetryHUDPanel::model(const Inputs &in)
{
    Model m;
    const QString locale = resolvedLocale(in.localeName);
    // Without a sample each value below falls back to zero, off or empty, apart from the fixed
    // texts.
    const TelemetrySample *s = in.currentTelemetry ? &*in.currentTelemetry : nullptr;
    const double speed = s ? s->speedKMH : 0;
    m.mph = in.speedUnit.resolved(locale) == SpeedUnit::mph;
    m.shownSpeed = text::shownSpeed(speed, in.speedUnit, locale);
    m.speedText = text::roundedSpeed(speed, in.speedUnit, locale);
    m.unitText = text::unitLabel(in.speedUnit, locale);
    // In mph the dial fills at 155 of the shown speed, in km/h at 250 of the raw speed; 125 km/h
    // gives 0.5. A NaN fraction draws no value arc.
    const double fraction = m.mph ? m.shownSpeed / 155 : speed / 250;
    m.dialFraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // Red above 80 mph or 130 km/h, orange above 55 mph or 90 km/h, white otherwise: 100 km/h is
    // orange.
    const bool red = m.mph ? m.shownSpeed > 80 : m.shownSpeed > 130;
    const bool orange = m.mph ? m.shownSpeed > 55 : m.shownSpeed > 90;
    m.dialColour = red ? systemcolors::red() : orange ? systemcolors::orange() : QColor(Qt::white);
    m.dialColour.setAlphaF(0.9f);
    // Without a gear state gearText stays empty, which geometry reads as no gear cell.
    if (s && s->gearState) {
        m.gearText = text::gearLetter(s->gearState);
        m.gearColour = *s->gearState == TelemetrySample::GearState::park      ? systemcolors::secondary()
                       : *s->gearState == TelemetrySample::GearState::reverse ? systemcolors::red()
                                                                              : QColor(Qt::white);
    }
    // Needs the Autopilot tier as well as an active state; badgeText is set only then.
    m.autopilotActive = in.hasAutopilotTier && s && text::autopilotActive(s->autopilotState);
    if (m.autopilotActive)
        m.badgeText = text::autopilotLabel(s->autopilotState);
    m.leftLit = s && s->blinkerLeft && in.blinkerPhase;
    m.rightLit = s && s->blinkerRight && in.blinkerPhase;
    const double angle = s ? double(s->steeringAngle) : 0;
    // Half the steering angle in degrees, which glyph turns clockwise on screen; a non-finite
    // angle leaves the wheel straight.
    m.wheelTurn = std::isfinite(angle) ? angle / 2 : 0;
    m.angleText = text::steering(s ? s->steeringAngle : 0.0f, 0);
    m.brakeOn = s && s->brakeApplied;
    m.brakeText = text::brake(m.brakeOn);
    m.acceleratorGreen = s && s->acceleratorPosition > 3.0f;
    m.acceleratorText = s ? text::accelerator(*s) : QStringLiteral("0%");
    return m;
}

TelemetryHUDPanel::Geometry TelemetryHUDPanel::geometry(const Model &m)
{
    const Fonts_ f = fontsFor(nullptr);
    Geometry g;
    // The row always keeps room for a badge as wide as "Autosteer" plus its 10 points of padding,
    // so the panel does not resize when the badge appears.
    const double badgeHiddenW = widthOf(f.badge, QStringLiteral("Autosteer")) + 10;
    const double badgeH = heightOf(f.badge) + 4;
    // 22 + 6 + 18 + 6 + 22 + 6 = 80 points, plus that badge room.
    const double rowW = kArrowW + kSpacing + kGearMinW + kSpacing + kArrowW + kSpacing + badgeHiddenW;
    const double rowH = std::max({kArrowH, heightOf(f.gear), badgeH});
    const double smallH = heightOf(f.small);
    // The 32-point wheel column is taller than the 18-point pedal columns, so this is 34 plus the
    // small text's height.
    const double wheelRowH = std::max(32 + 2 + smallH, 18 + 2 + smallH);
    const double contentW = std::max(kDialW, rowW);
    // Margins of 12 on each side and 8 at top and bottom, with gaps of 4 between the dial,
    // indicator row and wheel row.
    g.size = QSizeF(contentW + 24, 8 + kDialH + 4 + rowH + 4 + wheelRowH + 8);
    g.dial = QRectF(12 + (contentW - kDialW) / 2, 8, kDialW, kDialH);
    g.indicators = QRectF(12 + (contentW - rowW) / 2, g.dial.bottom() + 4, rowW, rowH);
    g.wheelRow = QRectF(12 + (contentW - kDialW) / 2, g.indicators.bottom() + 4, kDialW, wheelRowH);

    // The visible row: arrows, gear when present, badge when active, 6 apart.
    const double gearW = m.gearText.isEmpty() ? 0 : std::max(kGearMinW, widthOf(f.gear, m.gearText));
    const double badgeW = m.autopilotActive ? widthOf(f.badge, m.badgeText) + 10 : 0;
    // Counts the gap after each item; with no badge and a gear letter narrower than 18 this is 44
    // + 6 + 18 + 6 = 74 points.
    double visibleW = kArrowW * 2 + kSpacing;
    if (gearW > 0)
        visibleW += gearW + kSpacing;
    if (badgeW > 0)
        visibleW += badgeW + kSpacing;
    // With the badge shown the row starts at its left edge, so the badge falls into the reserved
    // room on the right; otherwise the visible items are centred.
    double x = m.autopilotActive ? g.indicators.left() : g.indicators.center().x() - visibleW / 2;
    const double cy = g.indicators.center().y();
    g.leftArrow = QRectF(x, cy - kArrowH / 2, kArrowW, kArrowH);
    x += kArrowW + kSpacing;
    // gear and badge stay null rectangles when absent, and paint checks isNull before drawing
    // them.
    if (gearW > 0) {
        g.gear = QRectF(x, cy - heightOf(f.gear) / 2, gearW, heightOf(f.gear));
        x += gearW + kSpacing;
    }
    g.rightArrow = QRectF(x, cy - kArrowH / 2, kArrowW, kArrowH);
    x += kArrowW + kSpacing;
    if (badgeW > 0)
        g.badge = QRectF(x, cy - badgeH / 2, badgeW, badgeH);
    return g;
}

QPolygonF TelemetryHUDPanel::arrow(double w, double h, int d)
{
    // d = −1 puts the tip at 0.02w, d = +1 at 0.98w. The head's base lies 0.08w back from the
    // centre and spans the full height, and the shaft is 0.36h thick; for 22 × 20 with d = −1 the
    // tip is (0.44, 10) and the head's base is at x = 12.76.
    const double cx = w / 2, cy = h / 2;
    return QPolygonF({QPointF(cx + d * 0.48 * w, cy), QPointF(cx - d * 0.08 * w, 0),
                      QPointF(cx - d * 0.08 * w, cy - 0.18 * h), QPointF(cx - d * 0.48 * w, cy - 0.18 * h),
                      QPointF(cx - d * 0.48 * w, cy + 0.18 * h), QPointF(cx - d * 0.08 * w, cy + 0.18 * h),
                      QPointF(cx - d * 0.08 * w, h)});
}

namespace
{

void paintDial(QPainter &p, QRectF box, const TelemetryHUDPanel::Model &m)
{
    const double w = box.width(), h = box.height();
    // The centre sits below the middle, at 59 % of the height, to leave room for the open bottom
    // of the 270° arc.
    const QPointF c(box.left() + w * 0.5, box.top() + h * 0.59);
    // For the 130 × 110 dial: min(74.8, 65) × 0.86 ≈ 55.9 radius and a track about 7.3 wide.
    const double r = std::min(h * 0.68, w * 0.5) * 0.86;
    const double l = r * 0.13;
    const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
    auto arc = [&](double from, double sweep, const QColor &colour, double width) {
        QPainterPath path;
        // Qt measures angles counter-clockwise; these run clockwise on screen from 135°.
        path.arcMoveTo(ring, -from);
        path.arcTo(ring, -from, -sweep);
        QPen pen(colour, width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.strokePath(path, pen);
    };
    arc(135, 270, QColor::fromRgbF(1, 1, 1, 0.18f), l);
    // Fractions too small to see draw no value arc.
    if (m.dialFraction > 0.005)
        arc(135, 270 * m.dialFraction, m.dialColour, l);
    QPen tick(QColor::fromRgbF(1, 1, 1, 0.4f), 1.2);
    tick.setCapStyle(Qt::FlatCap);
    p.setPen(tick);
    // Eleven ticks 27° apart cover the same 270°, from 135° to 405°; cos/sin angles in y-down
    // space run clockwise like the arcs, and each tick spans the track's width.
    for (int i = 0; i <= 10; ++i) {
        const double a = (135 + 27 * i) * std::numbers::pi / 180;
        const QPointF dir(std::cos(a), std::sin(a));
        p.drawLine(c + dir * (r - l / 2), c + dir * (r + l / 2));
    }
}

void textAt(QPainter &p, QPointF topLeft, const QString &t, const QFont &font, const QColor &colour)
{
    p.setFont(font);
    p.setPen(colour);
    // The given point is the text's top; adding the ascent gives the baseline that drawText
    // expects.
    p.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font).ascent()), t);
}

void centredText(QPainter &p, double cx, double top, const QString &t, const QFont &font,
                 const QColor &colour)
{
    textAt(p, QPointF(cx - widthOf(font, t) / 2, top), t, font, colour);
}

void glyph(QPainter &p, const char16_t *name, double size, const QColor &tint, QPointF centre,
           double turn = 0)
{
    // Painted on every tick of the viewer: the tinted pictures are made once and kept.
    const QImage image =
        Symbols::cachedTinted(QStringView(name), size, Symbols::Weight::regular, tint,
                              p.device() ? std::max(1.0, p.device()->devicePixelRatioF()) : 1.0);
    if (image.isNull())
        return;
    // deviceIndependentSize draws a dense image at its size in points; rotate turns clockwise on
    // the y-down screen.
    const QSizeF s = image.deviceIndependentSize();
    p.save();
    p.translate(centre);
    p.rotate(turn);
    p.drawImage(QRectF(-s.width() / 2, -s.height() / 2, s.width(), s.height()), image);
    p.restore();
}

} // namespace

void TelemetryHUDPanel::paint(QPainter &p, QPointF topLeft, const Inputs &inputs)
{
    const Model m = model(inputs);
    const Geometry g = geometry(m);
    const Fonts_ f = fontsFor(nullptr);
    const QColor secondary = systemcolors::secondary();
    p.save();
    p.translate(topLeft);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // Background with its soft shadow.
    QPainterPath box;
    box.addRoundedRect(QRectF(QPointF(0, 0), g.size), 10, 10);
    // Four rings, 1 to 4 points larger, each at 5 % black; near the box they overlap into a darker
    // edge that fades outward.
    for (int i = 4; i >= 1; --i) {
        QPainterPath halo;
        halo.addRoundedRect(QRectF(QPointF(0, 0), g.size).adjusted(-i, -i, i, i), 10 + i, 10 + i);
        p.fillPath(halo, QColor::fromRgbF(0, 0, 0, 0.4f / 8));
    }
    p.fillPath(box, QColor::fromRgbF(0, 0, 0, 0.4f));
    // Clipping to the rounded box keeps every later drawing inside its corners.
    p.setClipPath(box);

    paintDial(p, g.dial, m);
    const double numberH = heightOf(f.number), unitH = heightOf(f.unit);
    // Number and unit, 1 point apart, are centred as one stack on the dial's centre.
    const double stackTop = g.dial.center().y() - (numberH + 1 + unitH) / 2;
    centredText(p, g.dial.center().x(), stackTop, m.speedText, f.number, Qt::white);
    centredText(p, g.dial.center().x(), stackTop + numberH + 1, m.unitText, f.unit, secondary);

    // The same colours as the bar's blinkerLit and blinkerUnlit.
    const QColor lit = QColor::fromRgbF(0.15f, 0.92f, 0.2f, 1), unlit = QColor::fromRgbF(1, 1, 1, 0.18f);
    auto drawArrow = [&](QRectF r, int d, bool on) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        // The polygon is built in a w × h canvas at the origin, then moved to the rectangle's
        // corner.
        path.addPolygon(arrow(r.width(), r.height(), d).translated(r.topLeft()));
        path.closeSubpath();
        p.fillPath(path, on ? lit : unlit);
    };
    drawArrow(g.leftArrow, -1, m.leftLit);
    if (!g.gear.isNull())
        centredText(p, g.gear.center().x(), g.gear.top(), m.gearText, f.gear, m.gearColour);
    drawArrow(g.rightArrow, +1, m.rightLit);
    if (!g.badge.isNull()) {
        QPainterPath badge;
        badge.addRoundedRect(g.badge, 3, 3);
        QColor blue = systemcolors::blue();
        blue.setAlphaF(0.75f);
        p.fillPath(badge, blue);
        // Insets of 5 and 2 match the 10 and 4 points that geometry adds to the badge.
        textAt(p, QPointF(g.badge.left() + 5, g.badge.top() + 2), m.badgeText, f.badge, Qt::white);
    }

    // Wheel in the middle, brake at the left edge, accelerator at the right.
    const QRectF row = g.wheelRow;
    const double smallH = heightOf(f.small);
    const double wheelColumnH = 32 + 2 + smallH;
    // The wheel column (32-point glyph, 2-point gap, angle text) is centred vertically in the row:
    // glyph centre at 16 below its top, text at 34.
    const double wheelTop = row.top() + (row.height() - wheelColumnH) / 2;
    glyph(p, u"steeringwheel", 32, QColor::fromRgbF(1, 1, 1, 0.85f), QPointF(row.center().x(), wheelTop + 16),
          m.wheelTurn);
    centredText(p, row.center().x(), wheelTop + 34, m.angleText, f.small, secondary);
    // The brake column is as wide as its text, at least 18, with its centre 4 + half that width in
    // from the left. The glyph is centred 9 below the row's top, and the text sits at 20, 2 under
    // the 18-point glyph.
    const double brakeW = std::max(18.0, widthOf(f.small, m.brakeText));
    const double brakeX = row.left() + 4 + brakeW / 2;
    glyph(p, u"pedal.brake", 18, m.brakeOn ? systemcolors::red() : QColor::fromRgbF(1, 1, 1, 0.3f),
          QPointF(brakeX, row.top() + 9));
    centredText(p, brakeX, row.top() + 20, m.brakeText, f.small, m.brakeOn ? systemcolors::red() : secondary);
    // The accelerator column is centred 20 points in from the right edge.
    const double accelX = row.right() - 4 - 16;
    glyph(p, u"pedal.accelerator", 18,
          m.acceleratorGreen ? systemcolors::green() : QColor::fromRgbF(1, 1, 1, 0.35f),
          QPointF(accelX, row.top() + 9));
    centredText(p, accelX, row.top() + 20, m.acceleratorText, f.small, secondary);
    p.restore();
}
