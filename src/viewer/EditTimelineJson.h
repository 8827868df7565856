#pragma once

#include "platform/Json.h"

class ViewerViewModel;

// The edit an event's viewer model holds, as the developer tools print it: the source and edit
// lengths, In and Out as the export uses them (held to the timeline, exportRange: a stored point
// far outside it is not what the program works with), the minute boundaries on the timeline and
// each segment with its place on the timeline (seconds; null for a time that is unset or not
// finite).
Json editTimelineJson(const ViewerViewModel &model);
