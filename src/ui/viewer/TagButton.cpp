/*
 * Paints a tag as a filled disc in its colour with an optional white tick; the live button's
 * paintEvent and the off-screen render both use it.
 */
#include "ui/viewer/TagButton.h"

#include <QPainter>
#include <QPainterPath>

namespace
{

void paintTag(QPainter &p, const QRectF &box, EventTag tag, bool isOn)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tag.color());
    p.drawEllipse(box);
    if (!isOn)
        return;
    // A bold tick about 10 points tall, centred; the disc keeps its size.
    const QPointF c = box.center();
    QPainterPath tick;
    // The tick's points are fixed offsets from the centre, so it keeps the same size whatever the
    // box.
    tick.moveTo(c + QPointF(-4.0, 0.2));
    tick.lineTo(c + QPointF(-1.3, 3.0));
    tick.lineTo(c + QPointF(4.2, -3.4));
    QPen pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

} // namespace

TagButton::TagButton(EventTag tag, bool isOn, QWidget *parent)
    : QAbstractButton(parent), m_tag(tag), m_isOn(isOn)
{
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tag.finderColorName());
}

void TagButton::setOn(bool on)
{
    // Repaints only on an actual change.
    if (m_isOn == on)
        return;
    m_isOn = on;
    update();
}

QImage TagButton::render(EventTag tag, bool isOn, qreal scale)
{
    // The image is allocated in device pixels but painted in 20-point logical units through the
    // pixel ratio; scale 2 gives a 40 × 40 image.
    QImage image(QSize(20, 20) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // Filled transparent first, so only the disc and tick are opaque.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintTag(p, QRectF(0, 0, 20, 20), tag, isOn);
    return image;
}

void TagButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintTag(p, QRectF(rect()), m_tag, m_isOn);
}
