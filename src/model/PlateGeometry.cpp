/*
 * Converts plate rectangles both ways between stored fractions of a 16:9 picture (origin lower
 * left) and pixels of a frame (origin top left). Both directions derive a stretch factor and a
 * centring shift from the video's aspect, then scale, shift and flip y.
 */
#include "model/PlateGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{
struct PlateStretch {
    double factor = 1.0;
    double shift = 0.0;
};

PlateStretch plateStretchFor(QSizeF video)
{
    const double w = video.width();
    const double h = video.height();
    if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)))
        return {};
    constexpr double wide = 1.7777777777777777;
    const double aspect = w / h;
    // A 4:3 video (aspect 1.3333) gives factor 1.7778 / 1.3333 = 1.3333 and shift 0.1667, so
    // stored x 0.125 maps to 0, and the centre 0.5 stays at 0.5.
    const double factor = std::max(aspect, wide) / std::min(aspect, wide);
    return {factor, (factor - 1.0) * 0.5};
}
} // namespace

QRectF PlateGeometry::toPixels(const QRectF &stored, QSizeF frame, QSizeF video)
{
    const PlateStretch s = plateStretchFor(video);
    const double x = s.factor * stored.x() - s.shift;
    const double y = s.factor * stored.y() - s.shift;
    const double w = s.factor * stored.width();
    const double h = s.factor * stored.height();
    const double W = frame.width();
    const double H = frame.height();
    // y counts from the bottom: the rectangle's top edge lies at its y plus its height.
    return QRectF(x * W, (1.0 - (y + h)) * H, w * W, h * H);
}

QRectF PlateGeometry::fromPixels(const QRectF &pixels, QSizeF frame, QSizeF video)
{
    const double W = frame.width();
    const double H = frame.height();
    // This guards the divisions below; toPixels needs no such check because it only multiplies by
    // the frame size.
    if (!(W > 0 && H > 0))
        return {};
    const PlateStretch s = plateStretchFor(video);
    const double w = pixels.width() / W;
    const double h = pixels.height() / H;
    const double x = pixels.x() / W;
    const double y = 1.0 - pixels.y() / H - h;
    return QRectF((x + s.shift) / s.factor, (y + s.shift) / s.factor, w / s.factor, h / s.factor);
}
