#pragma once

#include "ui/timeline/TimelineLaneRow.h"

#include <memory>
#include <vector>

// The audio lane rows of the edit timeline, in their order under the video track: voice-overs
// (32 points, shown with voice clips), sound effects (32, with sound-effect clips) and music (40,
// with a music file). The viewer's timeline section stacks what this returns.
std::vector<std::unique_ptr<TimelineLaneRow>> makeTimelineLaneRows();
