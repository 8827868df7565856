/*
 * Turns scroll and pinch input into playhead times and zoom factors; only scrollScrub and
 * scrollEnded touch the gesture context, passing results through its callbacks.
 */
#include "ui/timeline/TimelineWheel.h"

#include <algorithm>
#include <cmath>

namespace timelinewheel
{

void scrollScrub(const TimelineGestureContext &c, double step)
{
    if (c.state.isDragging)
        return;
    const double D = std::max(timelinetime::seconds(c.in.duration), 0.0001);
    const double fps = timelinetime::wholeFrameRate(c.in.frameRate);
    const double now = timelinetime::seconds(c.in.currentTime);
    // A step of 3 points at 30 fps moves by -1/30 s; the duration floor keeps the clamp valid for
    // an empty edit.
    const double t = std::clamp(now + (step / -3.0) * (1.0 / fps), 0.0, D);
    if (c.cb.onScrollScrub)
        c.cb.onScrollScrub(timelinetime::at600(t));
}

void scrollEnded(const TimelineGestureContext &c)
{
    if (c.cb.onSkim)
        c.cb.onSkim(std::nullopt);
}

double pinchZoom(double zoom, double m)
{
    // E.g. m = 1.5 scales the zoom by 1.2.
    const double z = zoom * ((m - 1) * 0.4 + 1);
    return std::max(std::min(z, 50.0), 1.0);
}

double wheelZoom(double zoom, double notches)
{
    const double z = zoom * std::pow(1.25, notches);
    return std::isfinite(z) ? std::max(std::min(z, 50.0), 1.0) : zoom;
}

} // namespace timelinewheel
