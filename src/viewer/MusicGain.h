#pragma once

#include "model/AudioMixSettings.h"
#include "model/AudioSegment.h"
#include "model/MusicVolumeKeyframe.h"

#include <vector>

// The music lane's gain at a timeline time, as pure functions of the audio settings: the keyframe
// envelope (or the lane volume), the fade-in from the lane's start, and the ducking under
// voice-overs. `musicPlayerVolume` is their product as the player takes it.
namespace MusicGain
{
double interpolateVolumeKeyframes(const std::vector<MusicVolumeKeyframe> &keyframes, double t,
                                  double fallback);
// The lane's start on a timeline of `timelineSeconds`: the start offset clamped into it.
double laneStart(const AudioMixSettings &a, double timelineSeconds);
double keyframeVolume(const AudioMixSettings &a, double t);
double fadeInGain(const AudioMixSettings &a, double t, double timelineSeconds);
double duckGain(const AudioMixSettings &a, double t);
// Product of the three clamped to 0...1 (not a number: 1), 0 while muted or recording.
double musicPlayerVolume(const AudioMixSettings &a, double t, double timelineSeconds, bool silent);
} // namespace MusicGain
