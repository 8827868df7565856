#pragma once

#include "platform/MediaTime.h"

// Frame rates read from files, made safe to divide by.
namespace FrameRate
{
// The rate assumed where a file gives none that can be used: the cameras record at 36 fps.
inline constexpr double kFallback = 36.0;

// The rate itself when it is a finite number above 0, else the fallback.
double usable(double framesPerSecond);
// The length of one frame at a rate (the fallback's for an unusable rate), exact for whole
// rates and at a 90000 timescale otherwise.
MediaTime frameDuration(double framesPerSecond);
} // namespace FrameRate
