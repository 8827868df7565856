/*
 * Computes the music lane's player volume at a timeline time from the audio mix settings, with no
 * state of its own. A keyframe envelope (or the lane volume when there are no keyframes) is
 * multiplied by a linear fade-in from the lane's clamped start and by ducking under voice
 * segments, and the product is clamped.
 */
#include "viewer/MusicGain.h"

#include <algorithm>
#include <cmath>

namespace MusicGain
{
namespace
{
// A cubic ease over x clamped to 0...1: 0 gives 0, 0.5 gives 0.5, 1 gives 1, with a flat slope at
// both ends.
double smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}
double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}
} // namespace

double interpolateVolumeKeyframes(const std::vector<MusicVolumeKeyframe> &keyframes, double t,
                                  double fallback)
{
    if (keyframes.empty())
        return fallback;
    // Works on a sorted copy, so the caller's order does not matter; the stable sort keeps
    // keyframes with equal times in their given order.
    std::vector<MusicVolumeKeyframe> k = keyframes;
    std::stable_sort(k.begin(), k.end(), [](const auto &a, const auto &b) { return a.time < b.time; });
    // Outside the keyframes the nearest end's volume holds; between them it is linear: (1 s, 0.2)
    // and (3 s, 0.6) give 0.4 at 2 s.
    if (t <= k.front().time)
        return k.front().volume;
    if (t >= k.back().time)
        return k.back().volume;
    for (size_t i = 0; i + 1 < k.size(); ++i) {
        const auto &a = k[i];
        const auto &b = k[i + 1];
        if (a.time <= t && t <= b.time)
            return a.volume + (t - a.time) / std::max(b.time - a.time, 1e-9) * (b.volume - a.volume);
    }
    return k.back().volume;
}

double laneStart(const AudioMixSettings &a, double timelineSeconds)
{
    // A non-finite or negative offset counts as 0, and the start is at most the timeline's length:
    // offset 12 on a 10 s timeline gives 10.
    return std::min(std::max(finiteOr(a.musicStartOffset, 0.0), 0.0),
                    std::max(finiteOr(timelineSeconds, 0.0), 0.0));
}

double keyframeVolume(const AudioMixSettings &a, double t)
{
    return interpolateVolumeKeyframes(a.musicKeyframes, t, a.musicVolume);
}

double fadeInGain(const AudioMixSettings &a, double t, double timelineSeconds)
{
    // Fades of 0.05 s or less, or not a number, count as none.
    if (!(a.musicFadeIn > 0.05))
        return 1;
    return std::clamp((t - laneStart(a, timelineSeconds)) / a.musicFadeIn, 0.0, 1.0);
}

double duckGain(const AudioMixSettings &a, double t)
{
    if (!a.musicDuckingEnabled || !(a.musicDuckReduction > 0) || a.voiceSegments.empty())
        return 1;
    const double r = std::min(a.musicDuckReduction, 1.0);
    const double f = std::max(finiteOr(a.musicDuckFade, 0.05), 0.05);
    double g = 1;
    for (const AudioSegment &seg : a.voiceSegments) {
        const double s = seg.startOffset;
        const double e = s + std::max(seg.duration, 0.0);
        // Only voice segments whose ramps reach t count, with 1 ms of slack. Example: reduction
        // 0.5, fade 0.2, segment at 10 s, t = 9.9 gives 0.75.
        if (!(s - f - 0.001 <= t && t <= e + f + 0.001))
            continue;
        double segGain;
        if (t <= s)
            segGain = 1 - r * smoothstep((t - (s - f)) / f);
        else if (t < e)
            segGain = 1 - r;
        else
            segGain = (1 - r) + r * smoothstep((t - e) / f);
        // Where segments overlap, the deepest duck wins; the gains are not multiplied.
        g = std::min(g, segGain);
    }
    return g;
}

double musicPlayerVolume(const AudioMixSettings &a, double t, double timelineSeconds, bool silent)
{
    if (silent)
        return 0;
    const double g = keyframeVolume(a, t) * fadeInGain(a, t, timelineSeconds) * duckGain(a, t);
    if (std::isnan(g))
        return 1;
    return std::clamp(g, 0.0, 1.0);
}
} // namespace MusicGain
