#pragma once

#include "model/EditSegment.h"
#include "platform/MediaTime.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// The trim and slip previews' decisions: which camera and source time each side of a cut shows,
// the length of one frame, the trimmed-frames badge and where the two panes sit. Pure.
namespace trimpreview
{

// The two sides of the cut before segment `cutIndex`: the last frame before it ("OUT") and the
// first after it ("IN"). Times are the cameras' source times.
struct Sides {
    QString outCamera;
    MediaTime outTime;
    QString inCamera;
    MediaTime inTime;
    friend bool operator==(const Sides &, const Sides &) = default;
};
// None unless 1 <= cutIndex < segments.size().
std::optional<Sides> sides(int cutIndex, const std::vector<EditSegment> &segments);

// One frame at a camera's rate: 1 / round(fps), at least 1 (29.97 fps gives 1/30 s).
MediaTime oneFrame(float framesPerSecond);
// The time the OUT side is shown at: one frame before the OUT time.
MediaTime outFrameTime(const Sides &sides, float outFramesPerSecond);

// "0f", "+3f", "-2f"; empty for none (no badge).
QString frameBadgeText(std::optional<int> trimFrameDelta);

// Where the panes sit in an area: two 16:9 pictures side by side with a 3-point red divider
// between them, 2 points apart, centred. The divider takes the area's full height.
struct Panes {
    QRectF left;
    QRectF divider;
    QRectF right;
};
Panes panes(const QSizeF &area);

} // namespace trimpreview
