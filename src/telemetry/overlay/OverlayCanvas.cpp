/*
 * Wraps one borrowed QPainter with y-up helpers: each shape goes through YUpPainter to reach the
 * painter's y-down space before it is filled or stroked. Helpers that change pen, brush or opacity
 * save and restore the painter so later elements are unaffected, while fillPath calls take their
 * colour directly and leave the painter's state alone.
 */
#include "telemetry/overlay/OverlayCanvas.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

OverlayCanvas::OverlayCanvas(QPainter &painter, double width, double height)
    : p(painter), up(painter, height), W(width), H(height), s(width / 1920.0)
{
    // These hints are set on the borrowed painter and stay set after the canvas is gone.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

void OverlayCanvas::fillRoundedRect(const QRectF &yUpRect, double radius, const QColor &colour) const
{
    QPainterPath path;
    path.addRoundedRect(up.rect(yUpRect), radius, radius);
    p.fillPath(path, colour);
}

void OverlayCanvas::strokeRoundedRect(const QRectF &yUpRect, double radius, const QColor &colour,
                                      double width) const
{
    QPainterPath path;
    path.addRoundedRect(up.rect(yUpRect), radius, radius);
    p.strokePath(path, QPen(colour, width));
}

void OverlayCanvas::fillPolygon(const std::vector<QPointF> &yUpPoints, const QColor &colour) const
{
    if (yUpPoints.empty())
        return;
    QPainterPath path;
    // Winding fill keeps a self-crossing outline fully filled instead of leaving holes where it
    // overlaps.
    path.setFillRule(Qt::WindingFill);
    path.moveTo(up.point(yUpPoints.front()));
    for (size_t i = 1; i < yUpPoints.size(); ++i)
        path.lineTo(up.point(yUpPoints[i]));
    path.closeSubpath();
    p.fillPath(path, colour);
}

void OverlayCanvas::strokeLine(QPointF a, QPointF b, const QColor &colour, double width) const
{
    p.save();
    // Flat caps end the line exactly at its points rather than half the width beyond.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(up.point(a), up.point(b));
    p.restore();
}

void OverlayCanvas::strokeCircle(QPointF centre, double radius, const QColor &colour, double width) const
{
    p.save();
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(up.point(centre), radius, radius);
    p.restore();
}

void OverlayCanvas::fillCircle(QPointF centre, double radius, const QColor &colour) const
{
    QPainterPath path;
    path.addEllipse(up.point(centre), radius, radius);
    p.fillPath(path, colour);
}

void OverlayCanvas::drawImage(const QRectF &yUpRect, const QImage &image, double opacity) const
{
    // The negated comparisons reject NaN as well as zero or negative sizes.
    if (image.isNull() || !(yUpRect.width() > 0) || !(yUpRect.height() > 0))
        return;
    // Full opacity skips the save and restore; any lower value is set only between them so it does
    // not leak into later drawing.
    if (opacity >= 1.0) {
        p.drawImage(up.rect(yUpRect), image);
        return;
    }
    p.save();
    p.setOpacity(opacity);
    p.drawImage(up.rect(yUpRect), image);
    p.restore();
}

void OverlayCanvas::drawRotatedImage(const QImage &image, double cx, double cy, double width, double height,
                                     double degreesClockwise) const
{
    if (image.isNull() || !(width > 0) || !(height > 0))
        return;
    p.save();
    p.translate(up.point(cx, cy));
    // A rotation that is not a number draws the picture upright rather than not at all.
    if (std::isfinite(degreesClockwise))
        p.rotate(degreesClockwise);
    // Drawn centred on the translated origin, so the rotation turns it about its centre.
    p.drawImage(QRectF(-width / 2, -height / 2, width, height), image);
    p.restore();
}

double OverlayCanvas::centredBaseline(const QFont &font, double y, double h) const
{
    // Measuring an empty string gives the font's own ascent and descent. Example: y 76, h 56,
    // ascent 20, descent 6 gives a baseline of 76 + 6 + 15 = 97.
    const YUpPainter::TextMetrics m = up.measure(font, QString());
    return y + m.descent + (h - (m.ascent + m.descent)) / 2;
}

QRectF OverlayCanvas::opticalBounds(const QFont &font, const QString &text) const
{
    if (text.isEmpty())
        return {};
    const QFontMetricsF m(font, p.device());
    const QRectF ink = m.tightBoundingRect(text); // y down from the baseline
    // Qt's rectangle is y-down from the baseline, so negating its bottom gives the y-up minimum.
    // Example: ink 18 above to 5 below gives minY −5 and height 23.
    return {ink.x(), -ink.bottom(), ink.width(), ink.height()};
}
