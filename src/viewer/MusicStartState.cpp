/*
 * Implements the reset and latency rules of the shared music start state, whose one instance comes
 * from processWide.
 */
#include "viewer/MusicStartState.h"

#include <algorithm>
#include <cmath>

namespace
{
double storedLatency(double stored, double cap)
{
    // A stored value that is not finite, or is 0.01 s or less, counts as unset and gives 0.12 s;
    // otherwise it is capped, so 0.5 with cap 0.3 gives 0.3.
    if (!std::isfinite(stored) || stored <= 0.01)
        return 0.12;
    return std::min(stored, cap);
}
} // namespace

void MusicStartState::resetForNewMusic()
{
    const float rate = lastVideoStartRate;
    *this = MusicStartState();
    lastVideoStartRate = rate;
}

double MusicStartState::pictureLatency(double storedSeconds) const
{
    if (musicLatencyMeasured)
        return std::isfinite(measuredMusicLatency) ? std::clamp(measuredMusicLatency, 0.0, 0.9) : 0.0;
    return storedLatency(storedSeconds, 0.9);
}

double MusicStartState::startLead(double storedSeconds) const
{
    if (musicLatencyMeasured)
        return std::isfinite(measuredMusicLatency) && measuredMusicLatency > 0
                   ? std::min(measuredMusicLatency, 0.3)
                   : 0.0;
    return storedLatency(storedSeconds, 0.3);
}

MusicStartState &MusicStartState::processWide()
{
    static MusicStartState state;
    return state;
}
