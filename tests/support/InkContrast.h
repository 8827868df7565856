#pragma once

// How well what is drawn in a rectangle of a window reads: the rectangle's most common colour is
// taken as the surface it is drawn on and the pixel farthest from it (by the contrast ratio) as
// its ink. Text and glyphs have pixels of their full ink only where their strokes are wider than
// a pixel, so the rectangle is drawn at several device pixels per point first (read()).

#include "ui/common/Contrast.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <ostream>

namespace ink_contrast
{

struct Reading {
    QColor surface;
    QColor ink;
    double ratio = 1;
};

inline std::ostream &operator<<(std::ostream &out, const Reading &r)
{
    return out << r.ink.name().toStdString() << " on " << r.surface.name().toStdString() << ": " << r.ratio
               << ":1";
}

// `rect` in the picture's own pixels.
inline Reading measure(const QImage &picture, const QRect &rect)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRect area = rect & image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    Reading r;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            r.surface = QColor(it.key());
        }
    r.ink = r.surface;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (const double c = contrast::ratio(QColor(it.key()), r.surface); c > r.ratio) {
            r.ratio = c;
            r.ink = QColor(it.key());
        }
    return r;
}

// Six device pixels per point: the thinnest strokes drawn (a theme glyph's one unit of 22, at
// 9 points) are two pixels wide and so have fully inked pixels.
constexpr double kScale = 6;

// `rect` of `widget` (in its coordinates) drawn with its children at `scale` device pixels per
// point.
inline QImage render(QWidget &widget, const QRect &rect, double scale = kScale)
{
    QImage image((QSizeF(rect.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(rect));
    return image;
}

// The reading of what is drawn in `rect` of `widget`.
inline Reading read(QWidget &widget, const QRect &rect, double scale = kScale)
{
    const QImage image = render(widget, rect, scale);
    return measure(image, image.rect());
}

} // namespace ink_contrast
