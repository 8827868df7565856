#pragma once

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

// Draws with a bottom-left origin and y growing upwards on a QPainter, whose origin is top-left.
// Layouts are written in y-up units; this converts them: a point (x, y) lands at (x, H − y) and an
// angle θ (counter-clockwise from +x, radians) is turned into Qt's clockwise-positive rotation.
// Text is placed at its baseline and measured with QFontMetricsF for the painter's device, so
// ascent, descent and advance widths match what is drawn.
//
// The painter is borrowed (not owned) and must outlive this object; it must be active. Not
// thread-safe: one painter per thread, as with QPainter.
class YUpPainter
{
  public:
    struct TextMetrics {
        qreal width = 0;   // typographic advance width
        qreal ascent = 0;  // above the baseline, positive
        qreal descent = 0; // below the baseline, positive
    };

    // `height` is the canvas height H in the painter's current (untransformed) units.
    YUpPainter(QPainter &painter, qreal height);

    QPainter &painter() const { return p_; }
    qreal height() const { return h_; }

    // Coordinate conversion.
    qreal y(qreal yUp) const { return h_ - yUp; }
    QPointF point(qreal x, qreal yUp) const { return {x, h_ - yUp}; }
    QPointF point(QPointF yUp) const { return {yUp.x(), h_ - yUp.y()}; }
    // A rectangle given by its bottom-left corner (x, y) and size.
    QRectF rect(qreal x, qreal yUp, qreal width, qreal height) const
    {
        return {x, h_ - yUp - height, width, height};
    }
    QRectF rect(const QRectF &yUp) const { return rect(yUp.x(), yUp.y(), yUp.width(), yUp.height()); }
    // The point at angle θ (radians, counter-clockwise from +x) on the circle (cx, cy, r).
    QPointF polar(qreal cx, qreal cyUp, qreal radius, qreal theta) const;
    // Degrees for QPainter::rotate from a y-up counter-clockwise angle in radians.
    static qreal rotationDegrees(qreal theta);

    // Paths in y-up terms. `addArc` follows the y-up convention: from `start` to `end`
    // (radians), sweeping clockwise or counter-clockwise as seen on the picture; it draws a
    // line to the arc's start when the path already has a current point.
    void moveTo(QPainterPath &path, qreal x, qreal yUp) const { path.moveTo(point(x, yUp)); }
    void lineTo(QPainterPath &path, qreal x, qreal yUp) const { path.lineTo(point(x, yUp)); }
    void addArc(QPainterPath &path, qreal cx, qreal cyUp, qreal radius, qreal start, qreal end,
                bool clockwise) const;

    void fillRect(qreal x, qreal yUp, qreal width, qreal height, const QColor &color) const;
    void fillRoundedRect(qreal x, qreal yUp, qreal width, qreal height, qreal radius,
                         const QColor &color) const;
    void fillEllipse(qreal cx, qreal cyUp, qreal rx, qreal ry, const QColor &color) const;
    // An image drawn into the y-up rectangle, upright.
    void drawImage(qreal x, qreal yUp, qreal width, qreal height, const QImage &image) const;

    // Fonts by size in drawing units, sized for the painter's device (see Fonts).
    QFont font(qreal size, QFont::Weight weight = QFont::Normal, bool monospaced = false) const;
    TextMetrics measure(const QFont &font, const QString &text) const;
    // `text` elided at its end so its width is at most `width` ("" when nothing fits).
    QString elided(const QFont &font, const QString &text, qreal width) const;
    // Draws `text` with its baseline starting at (x, yUp), in `font` and `color`; plain text.
    void drawText(qreal x, qreal yUpBaseline, const QString &text, const QFont &font,
                  const QColor &color) const;

  private:
    QPainter &p_;
    qreal h_;
};
