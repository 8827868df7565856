#pragma once

#include "platform/drawing/YUpPainter.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QString>

#include <vector>

// The drawing surface every burned-in element shares: a painter on the frame, the y-up
// conversion and the frame's size and scale (s = W / 1920). Helpers here are the placing rules
// common to the elements; all positions are y-up.
//
// Borrowed painter; not thread-safe (one canvas per frame being drawn).
class OverlayCanvas
{
  public:
    OverlayCanvas(QPainter &painter, double width, double height);

    QPainter &p;
    YUpPainter up;
    double W;
    double H;
    double s;

    QFont font(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false) const
    {
        return up.font(size, weight, monospaced);
    }

    void fillRoundedRect(const QRectF &yUpRect, double radius, const QColor &colour) const;
    void strokeRoundedRect(const QRectF &yUpRect, double radius, const QColor &colour, double width) const;
    void fillPolygon(const std::vector<QPointF> &yUpPoints, const QColor &colour) const;
    void strokeLine(QPointF a, QPointF b, const QColor &colour, double width) const;
    void strokeCircle(QPointF centre, double radius, const QColor &colour, double width) const;
    void fillCircle(QPointF centre, double radius, const QColor &colour) const;
    // An image into a y-up rectangle, smoothly scaled; nothing for a null image.
    void drawImage(const QRectF &yUpRect, const QImage &image, double opacity = 1.0) const;
    // An image of the given height centred on (cx, cy), rotated by `degreesClockwise` about its
    // centre; the width follows the image's aspect.
    void drawRotatedImage(const QImage &image, double cx, double cy, double width, double height,
                          double degreesClockwise) const;
    // Text with its baseline origin at (x, y).
    void text(double x, double y, const QString &text, const QFont &font, const QColor &colour) const
    {
        up.drawText(x, y, text, font, colour);
    }
    // The baseline that centres `font` vertically in a band of bottom `y` and height `h`.
    double centredBaseline(const QFont &font, double y, double h) const;
    double width(const QFont &font, const QString &text) const { return up.measure(font, text).width; }

    // Ink bounds of a line in y-up terms relative to its baseline origin (x, minY, width, height).
    QRectF opticalBounds(const QFont &font, const QString &text) const;
};
