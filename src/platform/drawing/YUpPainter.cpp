#include "platform/drawing/YUpPainter.h"

#include "platform/drawing/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <numbers>

YUpPainter::YUpPainter(QPainter &painter, qreal height) : p_(painter), h_(height) {}

QPointF YUpPainter::polar(qreal cx, qreal cyUp, qreal radius, qreal theta) const
{
    return point(cx + radius * std::cos(theta), cyUp + radius * std::sin(theta));
}

qreal YUpPainter::rotationDegrees(qreal theta)
{
    // QPainter::rotate turns clockwise on screen for positive degrees; y-up angles turn the other way.
    return -theta * 180.0 / std::numbers::pi;
}

void YUpPainter::addArc(QPainterPath &path, qreal cx, qreal cyUp, qreal radius, qreal start, qreal end,
                        bool clockwise) const
{
    constexpr qreal twoPi = 2 * std::numbers::pi;
    qreal sweep = end - start;
    // Normalise the sweep into the direction asked for, as the y-up arc call does: a full turn at
    // most, and an equal start and end draw nothing.
    if (clockwise) {
        sweep = std::fmod(sweep, twoPi);
        if (sweep > 0)
            sweep -= twoPi;
    } else {
        sweep = std::fmod(sweep, twoPi);
        if (sweep < 0)
            sweep += twoPi;
    }
    const QRectF box(cx - radius, h_ - cyUp - radius, 2 * radius, 2 * radius);
    const QPointF first = polar(cx, cyUp, radius, start);
    if (path.elementCount() == 0)
        path.moveTo(first);
    else
        path.lineTo(first);
    // Qt's arc angles are counter-clockwise on screen, as y-up angles are.
    path.arcTo(box, start * 180.0 / std::numbers::pi, sweep * 180.0 / std::numbers::pi);
}

void YUpPainter::fillRect(qreal x, qreal yUp, qreal width, qreal height, const QColor &color) const
{
    p_.fillRect(rect(x, yUp, width, height), color);
}

void YUpPainter::fillRoundedRect(qreal x, qreal yUp, qreal width, qreal height, qreal radius,
                                 const QColor &color) const
{
    QPainterPath path;
    path.addRoundedRect(rect(x, yUp, width, height), radius, radius);
    p_.fillPath(path, color);
}

void YUpPainter::fillEllipse(qreal cx, qreal cyUp, qreal rx, qreal ry, const QColor &color) const
{
    QPainterPath path;
    path.addEllipse(point(cx, cyUp), rx, ry);
    p_.fillPath(path, color);
}

void YUpPainter::drawImage(qreal x, qreal yUp, qreal width, qreal height, const QImage &image) const
{
    if (image.isNull())
        return;
    p_.drawImage(rect(x, yUp, width, height), image);
}

QFont YUpPainter::font(qreal size, QFont::Weight weight, bool monospaced) const
{
    return Fonts::font(monospaced ? Fonts::Family::monospaced : Fonts::Family::system, size, weight,
                       p_.device());
}

YUpPainter::TextMetrics YUpPainter::measure(const QFont &font, const QString &text) const
{
    const QFontMetricsF m(font, p_.device());
    return {m.horizontalAdvance(text), m.ascent(), m.descent()};
}

QString YUpPainter::elided(const QFont &font, const QString &text, qreal width) const
{
    if (!(width > 0))
        return {};
    const QFontMetricsF m(font, p_.device());
    if (m.horizontalAdvance(text) <= width)
        return text;
    return m.elidedText(text, Qt::ElideRight, width);
}

void YUpPainter::drawText(qreal x, qreal yUpBaseline, const QString &text, const QFont &font,
                          const QColor &color) const
{
    if (text.isEmpty())
        return;
    p_.save();
    p_.setFont(font);
    p_.setPen(color);
    // drawText at a point places the baseline there and never interprets markup.
    p_.drawText(point(x, yUpBaseline), text);
    p_.restore();
}
