/*
 * Draws a filled, outlined rounded rectangle or ellipse by copying a cached image. The first call
 * with a given size, stroke width, pixel ratio, colours and shape paints that shape once into an
 * image with a one-point transparent margin. Later calls with the same values only copy that
 * image.
 */
#include "ui/timeline/AudioLaneStamp.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

void drawAudioLaneStamp(QPainter &p, QPointF at, QSizeF size, const QColor &fill, const QColor &stroke,
                        double strokeWidth, bool ellipse)
{
    static QHash<QByteArray, QImage> stamps;
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The key is the raw bytes of the seven values taken as doubles, so a change in any of size,
    // colour, stroke width, shape or pixel ratio makes a new image.
    QByteArray key;
    for (const double v : {size.width(), size.height(), strokeWidth, dpr, double(fill.rgba()),
                           double(stroke.rgba()), double(ellipse)})
        key.append(reinterpret_cast<const char *>(&v), qsizetype(sizeof v));
    auto it = stamps.constFind(key);
    if (it == stamps.constEnd()) {
        // One point of margin on each side (the +2) leaves room for the outline drawn on the box's
        // edge; e.g. a 10×6 box at ratio 2 gives a 24×16 pixel image.
        QImage image(
            QSize(int(std::ceil((size.width() + 2) * dpr)), int(std::ceil((size.height() + 2) * dpr))),
            QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter stamp(&image);
        stamp.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF box(QPointF(1, 1), size);
        if (ellipse)
            path.addEllipse(box);
        else
            path.addRoundedRect(box, 2, 2);
        stamp.fillPath(path, fill);
        stamp.strokePath(path, QPen(stroke, strokeWidth));
        stamp.end();
        // Once more than 64 looks are held, the cache is emptied whole, which bounds its memory
        // without tracking which looks are in use.
        if (stamps.size() > 64)
            stamps.clear();
        it = stamps.insert(key, image);
    }
    // Moved back by the margin so that the box's top left lands on `at`.
    p.drawImage(at - QPointF(1, 1), *it);
}
