/*
 * Draws the timestamp, the replay pill and the badge onto an OverlayCanvas, with every size a
 * multiple of c.s. The functions are independent of one another, and only the pill, which changes
 * the opacity, saves and restores the painter.
 */
#include "telemetry/overlay/ExportOverlayElements.h"
#include "telemetry/overlay/OverlayColours.h"

#include <QPainterPath>

#include <cmath>

using namespace overlaycolours;

namespace
{

const QColor replayColour = rgb(1.0, 0.6, 0.0);

} // namespace

void drawTimestampText(const OverlayCanvas &c, const QString &text, bool replay, bool centred)
{
    if (text.isEmpty())
        return;
    const double s = c.s;
    const QFont font = c.font(28 * s, QFont::Bold, true);
    const QRectF bounds = c.opticalBounds(font, text);
    const double x = centred ? (c.W - bounds.width()) / 2 : 20 * s;
    const double y = c.H - 20 * s - bounds.height();
    const double o = 2 * s;
    // Eight black copies at an offset of 2·c.s in every direction form an outline; the coloured
    // draw must come after them so it sits on top.
    const QPointF offsets[] = {{-o, -o}, {-o, 0}, {-o, o}, {0, -o}, {0, o}, {o, -o}, {o, 0}, {o, o}};
    for (const QPointF &d : offsets)
        c.text(x + d.x(), y + d.y(), text, font, Qt::black);
    c.text(x, y, text, font, replay ? replayColour : QColor(Qt::white));
}

void drawReplayPill(const OverlayCanvas &c, double alpha)
{
    const double s = c.s;
    const QString text = QStringLiteral("\u21A9 REPLAY");
    const QFont font = c.font(24 * s, QFont::Bold);
    const QRectF b = c.opticalBounds(font, text);
    const double w = b.width(), h = b.height();
    c.p.save();
    c.p.setOpacity(std::clamp(alpha, 0.0, 1.0));
    // A capsule: the radius is half the height, and the padding is 10·c.s sideways and 6·c.s top
    // and bottom, which is why the text starts at 30·c.s and 26·c.s.
    c.fillRoundedRect(QRectF(20 * s, 20 * s, w + 20 * s, h + 12 * s), (h + 12 * s) / 2, grey(0, 0.7));
    // A negative bounds top means ink above the origin, so the text moves down by that amount and
    // stays inside the pill.
    c.text(30 * s, 26 * s + std::max(0.0, -b.y()), text, font, replayColour);
    c.p.restore();
}

void drawBadge(const OverlayCanvas &c, const ExportOverlayLayout &layout, const QImage &badge)
{
    if (badge.isNull())
        return;
    c.drawImage(layout.badge(badge.width(), badge.height()), badge, 0.85);
}
