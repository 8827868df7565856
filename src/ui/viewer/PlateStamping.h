#pragma once

#include "model/PlateTrack.h"

#include <QUuid>

#include <optional>
#include <vector>

// Keyframe stamping on the blur track being edited.
namespace platestamping
{

// The tracks with one keyframe appended to the active track: the track's rectangle at the
// current frame (held from its nearest end outside its keyframes) at the playhead snapped to
// the frame grid of round(fps), stored with that timescale. None: nothing to do (no active
// track, no keyframes, a keyframe already within half a frame). Stored order is kept: the new
// keyframe is last whatever its time.
std::optional<std::vector<PlateTrack>> stamp(const std::vector<PlateTrack> &tracks,
                                             const std::optional<QUuid> &activeTrackID, float frameRate,
                                             const MediaTime &currentTime);

} // namespace platestamping
