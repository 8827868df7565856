#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>

#include <algorithm>

// Measuring the labels the overlays draw, on a picture drawn over black: how tall their glyphs
// came out, apart from the faint rings and lines around them.
namespace glyphheight
{

// The height in pixels of what is drawn bright (every channel above 80) inside `box`.
inline int brightHeight(const QImage &image, const QRect &box)
{
    int top = -1, bottom = -1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            if (std::min({c.red(), c.green(), c.blue()}) > 80) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
    return top < 0 ? 0 : bottom - top + 1;
}

// The top-left (or top-right) corner of a gauge box in pixels, where its labels stand: `width`
// and `height` of the box's size.
inline QRect labelCorner(const QRect &gauge, bool left, double width = 0.45, double height = 0.4)
{
    const int w = int(gauge.width() * width), h = int(gauge.height() * height);
    return QRect(left ? gauge.left() : gauge.right() - w, gauge.top(), w, h);
}

// A rectangle given bottom-up (x, y its bottom-left corner) on a picture `pictureHeight` tall, in
// the picture's pixels.
inline QRect fromYUp(const QRectF &yUp, int pictureHeight)
{
    return QRectF(yUp.x(), pictureHeight - yUp.y() - yUp.height(), yUp.width(), yUp.height()).toAlignedRect();
}

} // namespace glyphheight
