/*
 * Chooses one output size from several camera picture sizes, then places each picture in it by
 * uniform scaling and centring, with a near fit snapped to the whole output.
 */
#include "viewer/export/ExportPictureFit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

QSize ExportPictureFit::outputSize(const std::vector<QSize> &pictures)
{
    QSize best;
    for (const QSize &picture : pictures) {
        if (picture.isEmpty())
            continue;
        if (best.isEmpty() ||
            int64_t(picture.width()) * picture.height() > int64_t(best.width()) * best.height())
            best = picture;
    }
    return best;
}

QRect ExportPictureFit::fittedRect(QSize picture, QSize output)
{
    const QRect whole(QPoint(0, 0), output);
    if (picture.isEmpty() || output.isEmpty())
        return whole;
    // Example: 1280×960 into 1920×1080 takes min(1.5, 1.125), giving 1440×1080; 480 spare columns
    // put it at x 240.
    const double scale =
        std::min(double(output.width()) / picture.width(), double(output.height()) / picture.height());
    const int w = std::clamp(int(std::lround(picture.width() * scale)), 1, output.width());
    const int h = std::clamp(int(std::lround(picture.height() * scale)), 1, output.height());
    if (output.width() - w <= 1 && output.height() - h <= 1)
        return whole;
    return QRect((output.width() - w) / 2, (output.height() - h) / 2, w, h);
}
