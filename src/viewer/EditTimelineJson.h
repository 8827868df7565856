#pragma once

#include "platform/Json.h"

class ViewerViewModel;

// The edit an event's viewer model holds, as the developer tools print it: the source and edit
// lengths, In and Out, the minute boundaries on the timeline and each segment with its place on
// the timeline (seconds; null for a time that is unset or not finite).
Json editTimelineJson(const ViewerViewModel &model);
