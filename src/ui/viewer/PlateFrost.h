#pragma once

#ifndef Q_MOC_RUN
#include "ui/viewer/PlateMarking.h"
#endif

#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

// The frosted shapes of the read-only blur preview: the picture under each shape, blurred and
// veiled with a light tint, clipped to the shape, with a thin white outline inside its edge.
//
// The blur is made from the frame image the tile already shows, never from a decoder: the part
// under the shape is sampled down to cells of a few points, smoothed, and drawn back up, so the
// work follows the shape's size on screen, not the video's resolution. Pure functions and a
// per-widget cache; GUI thread (they paint).
namespace platefrost
{

// View points covered by one cell of the blurred patch; the smoothing reaches about two cells.
inline constexpr double kFrostCell = 6.0;

// The shape of a preview item: an ellipse, or a rectangle with continuous corners of radius 4.
QPainterPath shapePath(const QRectF &rect, BlurShape shape);
// The 1-point outline stroked inside the shape's edge (the path inset by half the line).
QPainterPath outlinePath(const QRectF &rect, BlurShape shape);

// The part of the frame image one shape blurs: `source` in the image's pixels (the shape's
// rectangle with a margin of two cells, cut to the image), `target` where those pixels lie in
// the view, `cells` the size the patch is sampled down to. Nothing when the shape misses the
// image. `imageInView` is where the whole image is drawn in the view.
struct Patch {
    QRect source;
    QRectF target;
    QSize cells;
};
std::optional<Patch> patchFor(const QRectF &shape, const QRectF &imageInView, QSize imageSize);
// The blurred patch: the source pixels sampled down to `cells` and smoothed. Reads the image in
// place (no copy of the frame). Null for a null image or an empty patch.
QImage blurredPatch(const QImage &image, const Patch &patch);

// Blurred patches of the last paint, by frame and patch; a paused picture costs nothing to
// paint again. Entries not used by a paint are dropped after it.
class FrostCache
{
  public:
    QImage patch(const QImage &image, const Patch &patch);
    void endPaint();
    size_t size() const { return m_entries.size(); }

  private:
    struct Entry {
        qint64 imageKey = 0;
        QRect source;
        QSize cells;
        QImage blurred;
        bool used = false;
    };
    std::vector<Entry> m_entries;
};

// Paints the shapes in list order over the picture: the frosted fill (or, without a frame
// image, the tint alone, a little denser), then the outline in white at 35 % opacity.
void paintFrostedShapes(QPainter &painter, const std::vector<platemarking::PreviewShape> &shapes,
                        const QImage &image, const QRectF &imageInView, FrostCache *cache);

} // namespace platefrost
