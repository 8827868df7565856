/*
 * Turns plate tracks into pixel blur areas for one frame and blurs the frame under them.
 * blurPlates picks the camera's tracks through areas, which maps each track's rectangle at the
 * edit time through area. blurAreas then draws those areas into a grayscale mask and takes one
 * sigma from the widest area. It splits the frame into regions with blurRegions and hands each
 * region, with the mask, to MaskedBlur, either one after another or on a pool. sigma is computed
 * before blurRegions because the merge distance of the regions depends on it.
 */
#include "viewer/export/PlateBlur.h"

#include "model/PlateGeometry.h"
#include "platform/FanOut.h"
#include "platform/imaging/MaskedBlur.h"

#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>

std::optional<PlateBlur::Area> PlateBlur::area(const PlateTrack &track, const MediaTime &t, QSize frameSize,
                                               QSizeF videoSize)
{
    // The picture is the whole frame, from the origin to frameSize.
    return area(track, t, QRectF(QPointF(0, 0), QSizeF(frameSize)), videoSize);
}

std::optional<PlateBlur::Area> PlateBlur::area(const PlateTrack &track, const MediaTime &t,
                                               const QRectF &picture, QSizeF videoSize)
{
    const std::optional<QRectF> r = track.rect(t);
    if (!r)
        return std::nullopt;
    // Maps the rectangle to the picture's size, then shifts it to where the picture sits inside
    // the frame.
    const QRectF p = PlateGeometry::toPixels(*r, picture.size(), videoSize).translated(picture.topLeft());
    // Each side grows by 5 % of the size, so a 200×60 rectangle becomes 220×66.
    const double px = 0.05 * p.width();
    const double py = 0.05 * p.height();
    return Area{p.adjusted(-px, -py, px, py), track.shape};
}

std::vector<PlateBlur::Area> PlateBlur::areas(const QString &cameraLabel, QSizeF videoSize,
                                              const std::vector<PlateTrack> &tracks, double editSeconds,
                                              QSize frameSize)
{
    std::vector<Area> result;
    const MediaTime t = MediaTime::fromSeconds(editSeconds);
    for (const PlateTrack &track : tracks) {
        if (track.cameraLabel != cameraLabel)
            continue;
        if (std::optional<Area> a = area(track, t, frameSize, videoSize))
            result.push_back(*a);
    }
    return result;
}

double PlateBlur::sigma(const std::vector<Area> &areas)
{
    double widest = 0;
    for (const Area &a : areas)
        widest = std::max(widest, a.rect.width());
    // A widest area of 100 px gives 12. One of 30 px gives 3.6, raised to 6. One of 200 px gives
    // 24, capped at 16.
    return std::clamp(widest * 0.12, 6.0, 16.0);
}

std::vector<QRect> PlateBlur::blurRegions(const std::vector<Area> &areas, double sigma)
{
    // The blur of a region reads the picture up to the kernel's reach around it. Regions apart
    // by more than that are blurred one after another (each reads pixels the other never
    // writes), so the cost follows the plates, not the box around all of them; nearer ones
    // are merged and blurred as one.
    const int reach = std::max(1, int(std::ceil(sigma * 3.0)));
    // The reach is three sigma, at least 1, so sigma 12 gives 36 px.
    std::vector<QRect> regions;
    for (const Area &a : areas)
        regions.push_back(a.rect.toAlignedRect().adjusted(-1, -1, 1, 1));
    // The scan restarts after each merge, since a grown region may now reach ones already checked.
    // It ends when a full pass merges nothing, and duplicate areas end up as one region.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < regions.size() && !merged; ++i)
            for (size_t j = i + 1; j < regions.size() && !merged; ++j)
                if (regions[i].adjusted(-reach, -reach, reach, reach).intersects(regions[j])) {
                    regions[i] = regions[i].united(regions[j]);
                    regions.erase(regions.begin() + std::ptrdiff_t(j));
                    merged = true;
                }
    }
    return regions;
}

QImage PlateBlur::mask(QSize size, const std::vector<Area> &areas)
{
    QImage mask(size, QImage::Format_Grayscale8);
    if (mask.isNull())
        return mask;
    // Starts all black so that only pixels inside a shape are blurred.
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (const Area &a : areas) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        if (a.shape == BlurShape::ellipse) {
            path.addEllipse(a.rect);
        } else {
            // The corner radius is 20 % of the shorter side, so 220×66 gives 13.2.
            const double radius = 0.2 * std::min(a.rect.width(), a.rect.height());
            path.addRoundedRect(a.rect, radius, radius);
        }
        painter.drawPath(path);
    }
    return mask;
}

bool PlateBlur::blurAreas(QImage &frame, const std::vector<Area> &areas, QThreadPool *pool)
{
    // A null frame or an empty area list returns false and leaves the frame untouched.
    if (frame.isNull() || areas.empty())
        return false;
    const QImage shapes = mask(frame.size(), areas);
    if (shapes.isNull())
        return false;
    // The three 32-bit formats are kept as they are; any other format is converted.
    if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_RGB32 &&
        frame.format() != QImage::Format_ARGB32)
        frame = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double strength = sigma(areas);
    std::vector<QRect> regions = blurRegions(areas, strength);
    if (pool && regions.size() > 1) {
        // Detach once here: the regions then write disjoint pixels of one buffer.
        frame.bits();
        // Atomic because several pool threads may set it at once; any blurred region makes the
        // result true.
        std::atomic<bool> blurred{false};
        fanout::each(int(regions.size()), *pool, [&](int i) {
            if (MaskedBlur::apply(frame, shapes, regions[size_t(i)], strength))
                blurred = true;
        });
        return blurred;
    }
    // Runs one after another when there is no pool or only one region.
    bool blurred = false;
    for (const QRect &region : regions)
        blurred |= MaskedBlur::apply(frame, shapes, region, strength);
    return blurred;
}

bool PlateBlur::blurPlates(QImage &frame, const QString &cameraLabel, QSizeF videoSize,
                           const std::vector<PlateTrack> &tracks, double editSeconds)
{
    if (frame.isNull())
        return false;
    // The frame's size puts the areas in this frame's pixels; no pool is given, so the regions run
    // one after another.
    return blurAreas(frame, areas(cameraLabel, videoSize, tracks, editSeconds, frame.size()));
}
