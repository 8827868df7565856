#pragma once

#include "ui/timeline/TimelineGesture.h"

// The minimap's geometry and gestures: the window box over the whole timeline. A press puts the
// playhead at the time under the pointer (pressed beside the box, the box comes over that time);
// dragging on, the playhead follows the pointer and the box moves with it. A drag at one of the
// box's edges resizes it instead (which sets the zoom). Pure.
namespace minimapdrag
{

struct Geometry {
    double width = 0;
    double duration = 0.0001; // max(duration, 0.0001) seconds
    double windowX = 0;
    double windowWidth = 4; // never under 4 points
    double edgeGrab = 10;
};
Geometry geometry(const TimelineInputs &in, const TimelineWindow &window, double width);

// One change of the drag (the first one included): press x `start`, current x `location`.
// The first change decides pan or resize (leading edge first) and anchors the window.
void changed(const TimelineGestureContext &context, const Geometry &g, double start, double location);
// The end (or cancel) of the drag.
void ended(TimelineViewState &state);
// Whether the resize cursor should show at x; none: leave the cursor as it is.
std::optional<bool> hoverCursorAtEdge(TimelineViewState &state, const Geometry &g, double x);

} // namespace minimapdrag
