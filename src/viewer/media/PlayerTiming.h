#pragma once

#include <cmath>

// Frame-rate rules shared by the players.
namespace player_timing
{

// Frames per second to use wherever a frame duration is needed: non-finite or non-positive
// rates (broken headers) count as 36, the cameras' own rate.
inline double usableFrameRate(double fps)
{
    return std::isfinite(fps) && fps > 0 ? fps : 36.0;
}

inline double frameDuration(double fps)
{
    return 1.0 / usableFrameRate(fps);
}

} // namespace player_timing
