#pragma once

#include "model/CameraSources.h"
#include "model/MinuteDurations.h"
#include "platform/MediaTime.h"

#include <QString>

#include <atomic>
#include <limits>
#include <optional>
#include <vector>

// Media facts of an event's cameras that the viewer engine reads from the minute files.
// Plain functions; they block on file access, so callers run them off the GUI thread.
namespace FrameSampleIndex
{

// The frame-timestamp index of one camera: the source time of every video frame of its
// composition (the one CameraSources::makePlayerItem lays out, so an entry is the time at
// which the camera's player shows that frame), ascending. Read from packet timestamps only.
// Empty for an unknown label, a camera without files, or when cancelled. Minute durations
// absent: computed from the sources (every file read). Only the frames in [fromSeconds, toSeconds)
// are listed, and only the files of the minutes that hold them read: a window of a week of minutes
// costs what the same window of a ten-minute event costs.
std::vector<MediaTime> buildFrameSampleIndex(const QString &label, const CameraSources &sources,
                                             const std::optional<MinuteDurations> &minuteDurations,
                                             double fromSeconds = -std::numeric_limits<double>::infinity(),
                                             double toSeconds = std::numeric_limits<double>::infinity(),
                                             const std::atomic<bool> *cancel = nullptr);

// The length of the sources: for every camera of `sequences`, the sum of its files' durations
// (read from their headers; a file without a numeric duration adds nothing); the largest sum
// at timescale 600, zero when there are no files.
MediaTime longestCameraDuration(const CameraSources &sources);

} // namespace FrameSampleIndex
