/*
 * Copies and tests for the music lane's lists. Each function takes its inputs by const reference
 * and returns a new value, so the caller's keyframes and segments stay untouched.
 */
#include "model/AudioLaneOperations.h"

#include <algorithm>

namespace audiolanes
{

std::vector<double> musicKeyframeTimes(const std::vector<MusicVolumeKeyframe> &keyframes)
{
    std::vector<double> times;
    times.reserve(keyframes.size());
    for (const MusicVolumeKeyframe &k : keyframes)
        times.push_back(k.time);
    return times;
}

std::vector<MusicVolumeKeyframe> shiftKeyframeVolumes(const std::vector<MusicVolumeKeyframe> &keyframes,
                                                      double lowerBound, double upperBound, double amount)
{
    std::vector<MusicVolumeKeyframe> result = keyframes;
    for (MusicVolumeKeyframe &k : result)
        if (lowerBound <= k.time && k.time <= upperBound)
            k.volume = std::min(std::max(k.volume - amount, 0.0), 1.0);
    return result;
}

bool audioSegmentHit(const std::vector<AudioSegment> &segments, double pad, double origin, double scale,
                     double margin, double position)
{
    for (const AudioSegment &s : segments) {
        const double end = s.startOffset + std::max(s.duration, 0.0);
        const double left = scale * (s.startOffset - pad - origin) - margin;
        const double right = scale * (end + pad - origin) + margin;
        // min and max order the bounds, so a negative scale, which swaps left and right, can still
        // hit.
        if (std::min(left, right) <= position && position <= std::max(left, right))
            return true;
    }
    return false;
}

} // namespace audiolanes
