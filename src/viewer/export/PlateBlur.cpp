#include "viewer/export/PlateBlur.h"

#include "platform/imaging/MaskedBlur.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

std::vector<PlateBlur::Area> PlateBlur::areas(const QString &cameraLabel, QSizeF videoSize,
                                              const std::vector<PlateTrack> &tracks, double editSeconds,
                                              QSize frameSize)
{
    std::vector<Area> result;
    const double W = frameSize.width();
    const double H = frameSize.height();
    double f = 1.0;
    double o = 0.0;
    // A zero or unknown size gives no aspect mapping rather than a division by zero.
    if (videoSize.width() > 0 && videoSize.height() > 0) {
        const double A = videoSize.width() / videoSize.height();
        constexpr double wide = 1.7777777777777777;
        f = std::max(A, wide) / std::min(A, wide);
        o = (f - 1.0) * 0.5;
    }
    const MediaTime t = MediaTime::fromSeconds(editSeconds);
    for (const PlateTrack &track : tracks) {
        if (track.cameraLabel != cameraLabel)
            continue;
        const std::optional<QRectF> r = track.rect(t);
        if (!r)
            continue;
        const QRectF m(f * r->x() - o, f * r->y() - o, f * r->width(), f * r->height());
        const double px = 0.05 * m.width() * W;
        const double py = 0.05 * m.height() * H;
        // The track's y runs from the top of the picture, like the mask below.
        result.push_back(
            {QRectF(m.x() * W - px, m.y() * H - py, m.width() * W + 2 * px, m.height() * H + 2 * py),
             track.shape});
    }
    return result;
}

double PlateBlur::sigma(const std::vector<Area> &areas)
{
    double widest = 0;
    for (const Area &a : areas)
        widest = std::max(widest, a.rect.width());
    return std::clamp(widest * 0.12, 6.0, 16.0);
}

std::vector<QRect> PlateBlur::blurRegions(const std::vector<Area> &areas, double sigma)
{
    // The blur of a region reads the picture up to the kernel's reach around it. Regions apart
    // by more than that are blurred one after another (each reads pixels the other never
    // writes), so the cost follows the plates, not the box around all of them; nearer ones
    // are merged and blurred as one.
    const int reach = std::max(1, int(std::ceil(sigma * 3.0)));
    std::vector<QRect> regions;
    for (const Area &a : areas)
        regions.push_back(a.rect.toAlignedRect().adjusted(-1, -1, 1, 1));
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

bool PlateBlur::blurPlates(QImage &frame, const QString &cameraLabel, QSizeF videoSize,
                           const std::vector<PlateTrack> &tracks, double editSeconds)
{
    if (frame.isNull())
        return false;
    const std::vector<Area> found = areas(cameraLabel, videoSize, tracks, editSeconds, frame.size());
    if (found.empty())
        return false;
    QImage mask(frame.size(), QImage::Format_Grayscale8);
    if (mask.isNull())
        return false;
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (const Area &a : found) {
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            if (a.shape == BlurShape::ellipse) {
                path.addEllipse(a.rect);
            } else {
                const double radius = 0.2 * std::min(a.rect.width(), a.rect.height());
                path.addRoundedRect(a.rect, radius, radius);
            }
            painter.drawPath(path);
        }
    }
    if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_RGB32 &&
        frame.format() != QImage::Format_ARGB32)
        frame = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double strength = sigma(found);
    bool blurred = false;
    for (const QRect &region : blurRegions(found, strength))
        blurred |= MaskedBlur::apply(frame, mask, region, strength);
    return blurred;
}
