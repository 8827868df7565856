#pragma once

#include "model/AudioSegment.h"
#include "model/MusicVolumeKeyframe.h"

#include <vector>

// Pure list operations of the audio lanes, used by the edit timeline's music lane.
namespace audiolanes
{

// The `time` of every keyframe, in list order (not sorted).
std::vector<double> musicKeyframeTimes(const std::vector<MusicVolumeKeyframe> &keyframes);

// Keyframes with lower <= time <= upper get volume clamp(volume - amount, 0, 1); the others are
// copied unchanged. Same length and order; nothing is merged.
std::vector<MusicVolumeKeyframe> shiftKeyframeVolumes(const std::vector<MusicVolumeKeyframe> &keyframes,
                                                      double lowerBound, double upperBound, double amount);

// Whether a horizontal position (points) hits any segment widened by `pad` seconds on both
// sides and by `margin` points beyond that, at `scale` points per second from `origin`
// seconds. A negative duration counts as zero; both bounds are inclusive.
bool audioSegmentHit(const std::vector<AudioSegment> &segments, double pad, double origin, double scale,
                     double margin, double position);

} // namespace audiolanes
