#pragma once

#include "ui/timeline/TimelineGesture.h"

// The video track's scroll scrub and zoom gestures. Pure.
namespace timelinewheel
{

// One scroll step (a whole multiple of 3 points) moves the playhead a frame per 3 points, a
// positive step toward the start; the new time, held to [0, duration], goes to onScrollScrub.
// Nothing while a track drag runs.
void scrollScrub(const TimelineGestureContext &context, double step);
// The end of a scroll: ends any hover skim.
void scrollEnded(const TimelineGestureContext &context);

// One change of a pinch with magnification m since the pinch began:
// zoom x ((m - 1) x 0.4 + 1), held to [1, 50].
double pinchZoom(double zoom, double magnification);
// Ctrl with the wheel: each notch (positive: away from the user, zooming in) counts as a pinch
// of 1.25 (or its inverse), held to [1, 50].
double wheelZoom(double zoom, double notches);

} // namespace timelinewheel
