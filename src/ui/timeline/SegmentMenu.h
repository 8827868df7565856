#pragma once

#include "ui/timeline/TimelineInputs.h"
#include "ui/timeline/TimelineMapping.h"
#include "ui/timeline/TimelineMenu.h"

#include <QPointF>

// The video track's right-click menu for the segment under the pointer: its camera, its speed,
// every segment's speed, Add Edit, Delete Segment, Remove All Edits and the active camera's plate
// tracks. Pure: the items' actions call the callbacks with the values captured here.
namespace segmentmenu
{

struct SpeedPreset {
    const char *label;    // in "Speed"
    const char *allLabel; // in "Set All Segments to…"
    float value;
};
const std::vector<SpeedPreset> &speedPresets();

// Empty when no segment is found (none at all).
TimelineMenu build(const TimelineInputs &in, const TimelineCallbacks &cb, const TimelineMapping &mapping,
                   const QPointF &point, double width);

} // namespace segmentmenu
