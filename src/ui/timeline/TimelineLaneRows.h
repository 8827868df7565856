#pragma once

#include "ui/timeline/TimelineLaneRow.h"

#include <memory>
#include <vector>

// The audio lane rows of the edit timeline, in their order under the video track: voice-overs
// (32 points, shown with voice clips), sound effects (32, with sound-effect clips) and music (40,
// with a music file). The viewer's timeline section stacks what this returns.
std::vector<std::unique_ptr<TimelineLaneRow>> makeTimelineLaneRows();

// The lanes' shared rule for a press while the audio mix panel is closed: it asks the owner to
// open the panel (onAudioEditRequest) and the lane takes no gesture. Answers whether the lanes
// are editable now.
bool timelineAudioEditGate(const TimelineLaneContext &context);

// The peak envelope of a waveform over a lane: for each point column of [x0, x1) the largest
// peak of the file seconds it covers, from `fileTimeAtX` (none: no audio there). Reads the
// cached peak table only; ranges are clamped into the table.
std::vector<float> timelineWaveformColumns(const AudioWaveformData &waveform, double x0, double x1,
                                           const std::function<std::optional<double>(double x)> &fileTimeAtX);
