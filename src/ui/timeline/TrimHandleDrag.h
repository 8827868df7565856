#pragma once

#include "ui/timeline/TimelineGesture.h"

// The drag of a trim handle in trim mode: the leading handle of a segment moves the cut it begins
// at (on the first segment, the head of the timeline); the trailing handle moves the cut after it
// (on the last segment, that segment's end). Works in source times: the pointer's timeline time
// is turned into the source time shown there and clamped into the neighbouring segments' source
// ranges. Pure; one undo step (onTrimBegin) on the first event.
namespace trimhandledrag
{

// One change (the first included). `pointerX` is the dragged edge's x on the track, read through
// `pointerMapping` when given: the mapping of the edit as it stood at the press, so that the edge
// follows the pointer while the edit's length (and with it the mapping of the track) changes
// under the drag. Without one, the mapping of the current inputs.
void changed(const TimelineGestureContext &context, const EditSegment &captured, bool trailing,
             double pointerX, double width, const TimelineMapping *pointerMapping = nullptr);
// The end (or cancel): clears the drag's state and lets the visible window catch up.
void ended(const TimelineGestureContext &context);

} // namespace trimhandledrag
