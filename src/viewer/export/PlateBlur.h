#pragma once

#include "model/BlurShape.h"
#include "model/PlateTrack.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <vector>

// Hides plates and faces in one rendered export frame: the rectangles of the frame camera's
// plate tracks at the frame's edit-timeline time, grown by 5 % on each side, become a mask of
// rounded rectangles and ellipses, and the masked parts are replaced by a Gaussian blur.
namespace PlateBlur
{
struct Area {
    QRectF rect; // pixels, origin top-left
    BlurShape shape;
};

// The track rectangles are normalised to 16:9 pictures; for another aspect (videoSize) they are
// stretched about the centre. A zero or unknown video size uses them unchanged.
std::vector<Area> areas(const QString &cameraLabel, QSizeF videoSize, const std::vector<PlateTrack> &tracks,
                        double editSeconds, QSize frameSize);
// The widest area's width × 0.12, limited to 6..16.
double sigma(const std::vector<Area> &areas);
// The parts of the frame blurred one after another for these areas: plates far enough apart
// to not reach each other's pixels at this sigma each get their own; the rest are merged.
std::vector<QRect> blurRegions(const std::vector<Area> &areas, double sigma);
// Blurs `frame` (ARGB32_Premultiplied) in place; false when nothing was blurred.
bool blurPlates(QImage &frame, const QString &cameraLabel, QSizeF videoSize,
                const std::vector<PlateTrack> &tracks, double editSeconds);
} // namespace PlateBlur
