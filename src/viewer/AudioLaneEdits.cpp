/*
 * Clamps audio segment edits to the timeline and to their file, and computes the music lane's
 * loudness line and lane-volume drag. musicEnvelope gathers break times from fades, keyframes and
 * ducking ramps, fills gaps at the step, and at each time multiplies the keyframed volume by the
 * fade-in and the strongest duck. volumeFromLane turns a dragged level into a volume and, when
 * needed, a duck depth. NaN and infinite inputs count as 0 through orZero.
 */
#include "viewer/AudioLaneEdits.h"

#include "viewer/MusicGain.h"

#include <algorithm>
#include <cmath>

namespace
{
double orZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}
// Smoothstep, with its input clamped to 0…1: 0 at 0, 0.5 at 0.5, 1 at 1, flat at both ends.
double smooth(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}
} // namespace

namespace AudioLaneEdits
{
Placement placeSegment(double start, double duration, double playFrom, double timeline,
                       std::optional<double> fileLength)
{
    const double T = std::max(orZero(timeline), 0.0);
    Placement p;
    p.start = std::clamp(orZero(start), 0.0, T);
    // Length is capped by what the timeline has left: timeline 100, start 90 and duration 20 gives
    // 10.
    p.duration = std::clamp(orZero(duration), 0.0, T - p.start);
    p.playFrom = std::max(orZero(playFrom), 0.0);
    if (fileLength && std::isfinite(*fileLength) && *fileLength > 0)
        p.playFrom = std::min(p.playFrom, std::max(*fileLength - p.duration, 0.0));
    return p;
}

double nudgedStart(double start, double by)
{
    return std::max(orZero(start) + orZero(by), 0.0);
}

std::vector<EnvelopePoint> musicEnvelope(const AudioMixSettings &a, double from, double to, double step)
{
    const double lo = std::min(orZero(from), orZero(to));
    const double hi = std::max(orZero(from), orZero(to));
    if (hi <= lo)
        return {};
    const double fadeIn = orZero(a.musicFadeIn);
    const double fadeOut = orZero(a.musicFadeOut);
    const bool ducking = a.musicDuckingEnabled && a.musicDuckReduction > 0 && !a.voiceSegments.empty();
    // Ramps last at least 0.05 s, which also keeps the divisions below away from zero.
    const double f = std::max(orZero(a.musicDuckFade), 0.05);

    std::vector<double> times{lo, hi};
    if (fadeIn > 0.05 && lo + fadeIn < hi)
        times.push_back(lo + fadeIn);
    if (fadeOut > 0.05 && hi - fadeOut > lo)
        times.push_back(hi - fadeOut);
    for (const MusicVolumeKeyframe &k : a.musicKeyframes)
        if (k.time >= lo && k.time <= hi)
            times.push_back(k.time);
    if (ducking)
        for (const AudioSegment &s : a.voiceSegments) {
            const double b = orZero(s.startOffset), e = b + std::max(orZero(s.duration), 0.0);
            for (double x : {b - f, b, e, e + f})
                if (x >= lo && x <= hi)
                    times.push_back(x);
        }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    const double d = std::max(orZero(step), 0.03);
    std::vector<double> all;
    for (size_t i = 0; i < times.size(); ++i) {
        all.push_back(times[i]);
        if (i + 1 == times.size())
            break;
        const double span = times[i + 1] - times[i];
        // Fills each gap evenly: a span of 1.0 with d = 0.25 gives k = 4 and adds 0.25, 0.5 and
        // 0.75; with k of 1 or less nothing is added.
        const long k = long(span / d);
        for (long j = 1; k > 1 && j < k; ++j)
            all.push_back(times[i] + span * double(j) / double(k));
    }

    const double depth = std::min(a.musicDuckReduction, 1.0);
    std::vector<EnvelopePoint> points;
    points.reserve(all.size() + 1);
    for (double t : all) {
        double level = MusicGain::interpolateVolumeKeyframes(a.musicKeyframes, t, a.musicVolume);
        if (fadeIn > 0.05) {
            const double x = (t - lo) / fadeIn;
            if (x < 1)
                level *= std::max(x, 0.0);
        }
        if (ducking) {
            double duck = 1;
            for (const AudioSegment &s : a.voiceSegments) {
                const double b = orZero(s.startOffset), e = b + std::max(orZero(s.duration), 0.0);
                if (t < b - f - 0.001 || t > e + f + 0.001)
                    continue;
                double g;
                // Ramps down over b−f…b, holds 1−depth inside the segment and ramps up over e…e+f.
                // With depth 0.6 and f = 0.5, t = b−0.25 gives smooth(0.5) = 0.5 and g = 0.7.
                // Overlapping segments take the lowest gain.
                if (t <= b)
                    g = 1 - depth * smooth((t - (b - f)) / std::max(f, 1e-6));
                else if (t >= e)
                    g = (1 - depth) + depth * smooth((t - e) / std::max(f, 1e-6));
                else
                    g = 1 - depth;
                duck = std::min(duck, g);
            }
            level *= duck;
        }
        points.push_back({t, std::clamp(orZero(level), 0.0, 1.0)});
    }
    // The fade-out never scales levels above. When both fades fit, points after its start are
    // dropped and a final 0 at hi draws a straight fall.
    if (fadeOut > 0.05 && fadeIn + fadeOut < hi - lo) {
        std::erase_if(points, [&](const EnvelopePoint &p) { return p.time > hi - fadeOut + 0.0001; });
        points.push_back({hi, 0.0});
    }
    return points;
}

VolumeDrag volumeFromLane(const AudioMixSettings &a, double volume)
{
    VolumeDrag out;
    out.musicVolume = std::clamp(orZero(volume), 0.0, 1.0);
    if (a.musicDuckingEnabled && a.musicKeyframes.empty() && !a.voiceSegments.empty()) {
        // Keeps the ducked level. Volume 0.8 with reduction 0.5 ducks to 0.4; dragging to 0.5
        // gives 1 − 0.4/0.5 = 0.2. Dragging below 0.4 clamps the depth to 0.
        const double ducked =
            std::clamp(a.musicVolume * (1 - a.musicDuckReduction), 0.0, std::max(a.musicVolume, 0.0));
        if (out.musicVolume > 0 && ducked > 0)
            out.duckReduction = std::clamp(1 - ducked / out.musicVolume, 0.0, 1.0);
    }
    return out;
}
} // namespace AudioLaneEdits
