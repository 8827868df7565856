#include "ui/timeline/LaneTimeWindow.h"

#include <algorithm>
#include <cmath>

double LaneTimeWindow::span() const
{
    return zoomed() ? std::max(visibleEnd - visibleStart, 0.01) : duration;
}

double LaneTimeWindow::xPosition(double seconds, double width) const
{
    // The timeline builds its media times at timescale 600; rounding here keeps a clip's edge on
    // the same point as the video track's marks for the same time.
    const double t = std::round(seconds * 600.0) / 600.0;
    double f = zoomed() ? (t - visibleStart) / std::max(visibleEnd - visibleStart, 0.01)
                        : t / std::max(duration, 0.0001);
    if (!(f > 0))
        f = 0;
    else if (f > 1)
        f = 1;
    return width * f;
}

double LaneTimeWindow::timelineSeconds(double x, double width) const
{
    if (width <= 1)
        return 0;
    double r = x / width;
    if (!(r > 0))
        r = 0;
    else if (r > 1)
        r = 1;
    if (!zoomed())
        return r * duration;
    return visibleStart + r * std::max(visibleEnd - visibleStart, 0.01);
}

double LaneTimeWindow::unclampedX(double seconds, double width) const
{
    if (width <= 1)
        return 0;
    const double f = zoomed() ? (seconds - visibleStart) / std::max(visibleEnd - visibleStart, 0.01)
                              : seconds / std::max(duration, 0.0001);
    return width * f;
}
