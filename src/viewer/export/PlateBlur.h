#pragma once

#include "model/BlurShape.h"
#include "model/PlateTrack.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QThreadPool;

// Hides plates and faces in one rendered frame: the rectangles of the plate tracks at the
// frame's time, mapped to pixels by PlateGeometry and grown by 5 % on each side, become a mask
// of rounded rectangles and ellipses, and the masked parts are replaced by a Gaussian blur.
// The event export and the reel compositor both blur through here, so one track blurs the same
// pixels in both. Pure functions of their inputs; safe on any thread.
namespace PlateBlur
{
struct Area {
    QRectF rect; // pixels, origin top-left
    BlurShape shape;
};

// The blur area of one track at time `t` in a picture of `frameSize` pixels, or nothing when the
// track has no rectangle then. `videoSize` gives the aspect the stored rectangles are stretched
// for (PlateGeometry); empty: none.
std::optional<Area> area(const PlateTrack &track, const MediaTime &t, QSize frameSize, QSizeF videoSize);
// The same for a video shown at `picture` inside a larger frame (letter- or pillarboxed): the
// area lies over the same part of the video, in the frame's pixels.
std::optional<Area> area(const PlateTrack &track, const MediaTime &t, const QRectF &picture,
                         QSizeF videoSize);
// The areas of the tracks of one camera at an edit-timeline time, in track order.
std::vector<Area> areas(const QString &cameraLabel, QSizeF videoSize, const std::vector<PlateTrack> &tracks,
                        double editSeconds, QSize frameSize);
// The widest area's width × 0.12, limited to 6..16.
double sigma(const std::vector<Area> &areas);
// The parts of the frame blurred one after another for these areas: plates far enough apart
// to not reach each other's pixels at this sigma each get their own; the rest are merged.
// Regions never read pixels another region writes, so they may also be blurred in parallel.
std::vector<QRect> blurRegions(const std::vector<Area> &areas, double sigma);
// The mask of the areas (white inside the shapes) for a picture of `size`; null when it cannot
// be made.
QImage mask(QSize size, const std::vector<Area> &areas);
// Blurs `frame` in place under the areas (converted to ARGB32_Premultiplied when in another
// format); the regions run on `pool` when one is given (the caller waits for them), else one
// after another. False when nothing was blurred.
bool blurAreas(QImage &frame, const std::vector<Area> &areas, QThreadPool *pool = nullptr);
// The areas of the camera's tracks, blurred; false when nothing was blurred.
bool blurPlates(QImage &frame, const QString &cameraLabel, QSizeF videoSize,
                const std::vector<PlateTrack> &tracks, double editSeconds);
} // namespace PlateBlur
