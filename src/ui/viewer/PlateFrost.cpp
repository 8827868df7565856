/*
 * Paints frosted shapes over a picture. For each shape, patchFor maps the shape's rectangle, grown
 * by two cells on every side, from view points to image pixels. blurredPatch shrinks that image
 * region to a small grid of cells and smooths it, and paintFrostedShapes draws the grid stretched
 * over the target, clipped to the shape, then adds a tint and an outline. FrostCache keeps the
 * blurred grids between paints, keyed by image, source rectangle and cell count. endPaint drops
 * every entry that the last paint did not use.
 */
#include "ui/viewer/PlateFrost.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platefrost
{

namespace
{
// The veil over the blurred picture: a light frost that reads on dark and bright footage.
const QColor kFrostTint(236, 236, 242, 84);
// Without a picture to blur, the veil alone has to hide what lies under it.
const QColor kFrostTintAlone(214, 214, 222, 200);
const QColor kFrostOutline(255, 255, 255, 89); // white at 35 %

// One pass of a 3-tap box blur along rows and columns, edges clamped; the patch is a few dozen
// cells across, so this is cheap.
void frostBoxPass(QImage &img)
{
    // Weights are 1-2-1 over 4, with +2 for rounding: 10, 20, 40 gives (10 + 40 + 40 + 2) / 4 =
    // 23. Edge pixels are repeated past the border, and a single buffer sized to the longer side
    // serves both passes.
    const int w = img.width(), h = img.height();
    std::vector<QRgb> line(size_t(std::max(w, h)));
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        // The row is copied first because it is overwritten in place while its old neighbours are
        // still needed.
        std::copy(row, row + w, line.begin());
        for (int x = 0; x < w; ++x) {
            const QRgb a = line[size_t(std::max(0, x - 1))], b = line[size_t(x)],
                       c = line[size_t(std::min(w - 1, x + 1))];
            row[x] = qRgba((qRed(a) + 2 * qRed(b) + qRed(c) + 2) / 4,
                           (qGreen(a) + 2 * qGreen(b) + qGreen(c) + 2) / 4,
                           (qBlue(a) + 2 * qBlue(b) + qBlue(c) + 2) / 4,
                           (qAlpha(a) + 2 * qAlpha(b) + qAlpha(c) + 2) / 4);
        }
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            line[size_t(y)] = reinterpret_cast<const QRgb *>(img.constScanLine(y))[x];
        for (int y = 0; y < h; ++y) {
            const QRgb a = line[size_t(std::max(0, y - 1))], b = line[size_t(y)],
                       c = line[size_t(std::min(h - 1, y + 1))];
            reinterpret_cast<QRgb *>(img.scanLine(y))[x] = qRgba(
                (qRed(a) + 2 * qRed(b) + qRed(c) + 2) / 4, (qGreen(a) + 2 * qGreen(b) + qGreen(c) + 2) / 4,
                (qBlue(a) + 2 * qBlue(b) + qBlue(c) + 2) / 4,
                (qAlpha(a) + 2 * qAlpha(b) + qAlpha(c) + 2) / 4);
        }
    }
}
} // namespace

namespace
{
QPainterPath frostShapeWithRadius(const QRectF &rect, BlurShape shape, double cornerRadius)
{
    QPainterPath path;
    if (shape == BlurShape::ellipse)
        path.addEllipse(rect);
    else
        path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}
} // namespace

QPainterPath shapePath(const QRectF &rect, BlurShape shape)
{
    // Filled shapes use a corner radius of 4; the outline's 3.5 follows the same curve moved half
    // a point inward.
    return frostShapeWithRadius(rect, shape, 4);
}

QPainterPath outlinePath(const QRectF &rect, BlurShape shape)
{
    // A 1-point line centred half a point inside the edge lies wholly inside the shape.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    if (inner.isEmpty())
        return {};
    return frostShapeWithRadius(inner, shape, 3.5);
}

std::optional<Patch> patchFor(const QRectF &shape, const QRectF &imageInView, QSize imageSize)
{
    // An empty shape, view rectangle or image size gives no patch, and the caller falls back to
    // the opaque tint.
    if (shape.isEmpty() || imageInView.isEmpty() || imageSize.isEmpty())
        return std::nullopt;
    // Image pixels per view point: a 1920-pixel-wide image drawn 960 points wide gives sx = 2.
    const double sx = imageSize.width() / imageInView.width();
    const double sy = imageSize.height() / imageInView.height();
    // The two-cell margin gives the blur real picture past the shape's edge, so the frost does not
    // fade at its border.
    const QRectF wanted = shape.adjusted(-2 * kFrostCell, -2 * kFrostCell, 2 * kFrostCell, 2 * kFrostCell);
    const QRectF inImage((wanted.x() - imageInView.x()) * sx, (wanted.y() - imageInView.y()) * sy,
                         wanted.width() * sx, wanted.height() * sy);
    // The rectangle is rounded outward to whole pixels, then cut to the image, so a shape at the
    // picture's edge takes only what exists.
    const QRect source = inImage.toAlignedRect().intersected(QRect(QPoint(0, 0), imageSize));
    if (source.isEmpty())
        return std::nullopt;
    Patch p;
    p.source = source;
    // The target is mapped back from the whole-pixel source, so the drawn grid lines up with the
    // pixels it was made from.
    p.target = QRectF(imageInView.x() + source.x() / sx, imageInView.y() + source.y() / sy,
                      source.width() / sx, source.height() / sy);
    // At least 2 cells each way; a target 10.5 cells wide rounds up to 11.
    p.cells = QSize(std::max(2, int(std::ceil(p.target.width() / kFrostCell))),
                    std::max(2, int(std::ceil(p.target.height() / kFrostCell))));
    // Never more cells than pixels: a small frame is smoothed, not enlarged.
    p.cells = p.cells.boundedTo(source.size().expandedTo(QSize(2, 2)));
    return p;
}

QImage blurredPatch(const QImage &image, const Patch &patch)
{
    // The source must lie wholly inside the image, because the 32-bit path below reads the pixels
    // directly.
    if (image.isNull() || patch.source.isEmpty() || patch.cells.isEmpty() ||
        !QRect(QPoint(0, 0), image.size()).contains(patch.source))
        return {};
    QImage region;
    if (image.depth() == 32) {
        // A read-only view of the frame's pixels: nothing is copied at full resolution.
        region = QImage(image.constScanLine(patch.source.y()) + ptrdiff_t(patch.source.x()) * 4,
                        patch.source.width(), patch.source.height(), image.bytesPerLine(), image.format());
    } else {
        region = image.copy(patch.source);
    }
    // Point-sample down to four times the cells (cheap whatever the frame's size), then average
    // down to the cells and smooth them.
    const QSize coarse = (patch.cells * 4).boundedTo(patch.source.size());
    QImage small = region.scaled(coarse, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                       .scaled(patch.cells, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Two passes smooth the cell edges left by the scaling.
    frostBoxPass(small);
    frostBoxPass(small);
    return small;
}

QImage FrostCache::patch(const QImage &image, const Patch &p)
{
    // The cache key stays the same while the image data is unchanged, so a repaint of the same
    // frame finds its entries.
    const qint64 key = image.cacheKey();
    for (Entry &e : m_entries)
        if (e.imageKey == key && e.source == p.source && e.cells == p.cells) {
            e.used = true;
            return e.blurred;
        }
    Entry e;
    e.imageKey = key;
    e.source = p.source;
    e.cells = p.cells;
    // A failed blur is stored as a null image too, so it is not computed again while it stays in
    // use.
    e.blurred = blurredPatch(image, p);
    e.used = true;
    m_entries.push_back(e);
    return e.blurred;
}

void FrostCache::endPaint()
{
    // Mark and sweep: entries not used since the last endPaint are removed, and the rest are
    // unmarked for the next paint.
    std::erase_if(m_entries, [](const Entry &e) { return !e.used; });
    for (Entry &e : m_entries)
        e.used = false;
}

void paintFrostedShapes(QPainter &painter, const std::vector<platemarking::PreviewShape> &shapes,
                        const QImage &image, const QRectF &imageInView, FrostCache *cache)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const platemarking::PreviewShape &s : shapes) {
        const QPainterPath path = shapePath(s.rect, s.shape);
        QImage blurred;
        std::optional<Patch> patch;
        // Without a picture there is no patch, so the shape gets the denser tint alone.
        if (!image.isNull())
            patch = patchFor(s.rect, imageInView, image.size());
        if (patch)
            blurred = cache ? cache->patch(image, *patch) : blurredPatch(image, *patch);
        if (!blurred.isNull()) {
            painter.save();
            // The clip keeps the rectangular grid inside the shape, including an ellipse's curve.
            painter.setClipPath(path, Qt::IntersectClip);
            painter.drawImage(patch->target, blurred);
            painter.restore();
            // The light tint goes over the blurred picture so the frost shows on both dark and
            // bright footage.
            painter.fillPath(path, kFrostTint);
        } else {
            painter.fillPath(path, kFrostTintAlone);
        }
        painter.strokePath(outlinePath(s.rect, s.shape), QPen(kFrostOutline, 1));
    }
    painter.restore();
    // endPaint runs only after all shapes are drawn, so every entry used in this paint survives
    // it.
    if (cache)
        cache->endPaint();
}

} // namespace platefrost
