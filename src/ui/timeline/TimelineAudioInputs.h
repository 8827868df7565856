#pragma once

#include "ui/timeline/TimelineInputs.h"

// The audio lanes read the timeline's own inputs and report through its callbacks: these names
// say which part of them the lane units use (the audio lane fields, audioEditEnabled, and the
// onAudio..., onVoice..., onSfx... and onMusic... callbacks).
using TimelineAudioInputs = TimelineInputs;
using TimelineAudioCallbacks = TimelineCallbacks;

inline bool hasMusicLane(const TimelineAudioInputs &in)
{
    return in.musicURL.has_value();
}

// The pointer of a drag in a lane's own coordinates: where it went down and where it is now.
struct LaneDragPoint {
    double startX = 0, startY = 0;
    double x = 0, y = 0;
    double dx() const { return x - startX; }
    double dy() const { return y - startY; }
};
