/*
 * Turns linear amplitudes into meter positions and advances the level and peak one 1/60 s frame at
 * a time.
 */
#include "viewer/VUMeter.h"

#include <algorithm>
#include <cmath>

double VUMeter::scale(double amplitude)
{
    if (!(amplitude > 0) || !std::isfinite(amplitude))
        return 0;
    // Example: amplitude 0.1 is -20 dB, which gives (-20 + 50) / 50 = 0.6.
    return std::clamp((20 * std::log10(amplitude) + 50) / 50, 0.0, 1.0);
}

void VUMeter::step(double combined, bool bothFresh, bool playing)
{
    constexpr double kTick = 1.0 / 60;
    const float m = float(scale(std::min(combined, 1.0)));
    if (m <= 0 || !playing) {
        // While silent or paused the level decays geometrically, faster when a meter's reading is
        // stale.
        level *= bothFresh ? 0.85f : 0.6f;
        peakHoldAge += kTick;
        if (peakHoldAge > 1.5)
            peak = std::max(0.0f, peak - 0.015f);
        return;
    }
    level = level <= m ? m : 0.15f * m + 0.85f * level;
    if (peak <= level) {
        peak = level;
        peakHoldAge = 0;
    } else {
        peakHoldAge += kTick;
        if (peakHoldAge > 1.5)
            peak = std::max(0.0f, peak - 0.0125f);
    }
}
