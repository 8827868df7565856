#pragma once

#include "ui/timeline/TimelineGesture.h"

#include <QPointF>

// The one drag of the video track: its first event picks the mode from where the press landed
// (an In or Out edge within 14 points unless a cut is nearer; Option on a replay slips it; a cut
// within 10 points; else the playhead, and past 4 points of movement a new In/Out range), later
// events apply it, the end clears it. Pure: it writes the view state, calls the callbacks and
// writes the owner's state through them; the undo step of a gesture is its begin callback
// (onTrimBegin, onInOutDragBegin), called once.
namespace maintrackdrag
{

struct Pointer {
    QPointF start;           // where the press landed, track coordinates
    QPointF location;        // where the pointer is now
    bool optionHeld = false; // read on the first event only
};

// Seconds of one frame of a camera: 1 / its rounded frame rate (the event's rate when the camera
// has none), at least one frame per second.
double frameDuration(const TimelineInputs &in, const QString &camera);

void changed(const TimelineGestureContext &context, const Pointer &pointer, double width);
// Answers whether the playhead badge should be hidden a second later (range and playhead modes).
bool ended(const TimelineGestureContext &context, const Pointer &pointer, double width);

} // namespace maintrackdrag
