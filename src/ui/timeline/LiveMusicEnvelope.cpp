/*
 * Builds the music lane's volume curve as (time, level) points while a keyframe, volume or fade
 * drag is in progress; with no drag it returns the stored envelope unchanged. The curve multiplies
 * the keyframe volume by a linear fade-in and by voice ducking with smoothstep ramps, and then
 * ends in a drop to 0 for the fade-out. duckMarker gives the x span of one voice segment's duck,
 * ramps included.
 */
#include "ui/timeline/LiveMusicEnvelope.h"

#include "viewer/MusicGain.h"

#include <algorithm>
#include <cmath>

namespace
{
// This is smoothstep, flat at both ends; for example, 0.5 gives 0.5 and 0.25 gives 0.15625. Input
// outside 0 to 1 is clamped first.
double liveEnvelopeSmooth(double u)
{
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3 - 2 * u);
}
} // namespace

std::vector<std::pair<double, double>> liveMusicEnvelope(const TimelineAudioInputs &in,
                                                         const MusicLaneDragState &drag,
                                                         const std::vector<MusicVolumeKeyframe> &keyframes,
                                                         double from, double to)
{
    if (!drag.keyframeDrag && !drag.volumeDrag && !drag.fadeInDrag && !drag.fadeOutDrag)
        return in.musicEnvelope;
    // During a keyframe drag the stored volume is the base, and volumeDrag is ignored.
    const double base = drag.keyframeDrag ? in.musicVolume : drag.volumeDrag.value_or(in.musicVolume);
    const double fadeIn = drag.fadeInDrag.value_or(in.musicFadeIn);
    const double fadeOut = drag.fadeOutDrag.value_or(in.musicFadeOut);
    const double lo = std::min(from, to), hi = std::max(from, to);
    if (!(lo < hi))
        return {};
    const bool ducking = in.musicDuckingEnabled && in.musicDuckReduction > 0 && !in.voiceSegments.empty();
    const double r = std::max(in.musicDuckFade, 0.05);

    // The breakpoints are the two ends, the fade edges, keyframes in range, and for each voice
    // segment its ramp start, start, end and ramp end. They are sorted and deduplicated before
    // sampling.
    std::vector<double> times{lo, hi};
    if (fadeIn > 0.05 && lo + fadeIn < hi)
        times.push_back(lo + fadeIn);
    if (fadeOut > 0.05 && lo < hi - fadeOut)
        times.push_back(hi - fadeOut);
    for (const MusicVolumeKeyframe &k : keyframes)
        if (lo <= k.time && k.time <= hi)
            times.push_back(k.time);
    if (ducking)
        for (const AudioSegment &seg : in.voiceSegments) {
            const double s = seg.startOffset, e = s + std::max(seg.duration, 0.0);
            for (double t : {s - r, s, e, e + r})
                if (lo <= t && t <= hi)
                    times.push_back(t);
        }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    std::vector<double> all;
    all.reserve(times.size() + size_t((hi - lo) / 0.2) + 2);
    for (size_t i = 0; i < times.size(); ++i) {
        all.push_back(times[i]);
        if (i + 1 == times.size())
            break;
        const double a = times[i], b = times[i + 1];
        // Gaps longer than 0.2 s get evenly spaced extra samples so ramps draw as curves. For
        // example, a 0.5 s gap gives n = 3, adding samples at one third and two thirds.
        const double n = std::ceil((b - a) / 0.2);
        for (double k = 1; n >= 2 && k < n; ++k)
            all.push_back(a + (b - a) * k / n);
    }
    std::sort(all.begin(), all.end());

    const double reduction = std::min(in.musicDuckReduction, 1.0);
    const double rr = std::max(r, 1e-6);
    std::vector<std::pair<double, double>> points;
    points.reserve(all.size() + 1);
    for (double t : all) {
        double level = MusicGain::interpolateVolumeKeyframes(keyframes, t, base);
        if (fadeIn > 0.05) {
            const double f = (t - lo) / fadeIn;
            if (f < 1)
                level *= std::max(f, 0.0);
        }
        if (ducking) {
            double duck = 1;
            for (const AudioSegment &seg : in.voiceSegments) {
                const double s = seg.startOffset, e = s + std::max(seg.duration, 0.0);
                // Overlapping ducks take the lowest gain. The 0.001 slack keeps samples that land
                // exactly on a ramp's outer end inside it.
                if (t < s - r - 0.001 || t > e + r + 0.001)
                    continue;
                double g;
                if (t <= s)
                    g = 1 - reduction * liveEnvelopeSmooth((t - (s - r)) / rr);
                else if (t < e)
                    g = 1 - reduction;
                else
                    g = (1 - reduction) + reduction * liveEnvelopeSmooth((t - e) / rr);
                duck = std::min(duck, g);
            }
            level *= duck;
        }
        points.emplace_back(t, std::clamp(level, 0.0, 1.0));
    }
    // The fade-out is a step: samples after its start are dropped and the curve ends at level 0 at
    // hi. This happens only when both fades fit in the range together.
    if (fadeOut > 0.05 && fadeIn + fadeOut < hi - lo && !points.empty()) {
        std::erase_if(points,
                      [&](const std::pair<double, double> &p) { return p.first > hi - fadeOut + 0.0001; });
        points.emplace_back(hi, 0.0);
    }
    return points;
}

DuckMarkerGeometry duckMarker(const AudioSegment &segment, const std::function<double(double)> &timeToX,
                              double duckFade, double duckY)
{
    // A negative duration is treated as 0. The span runs from duckFade before the start to
    // duckFade after the end, each mapped through timeToX.
    const double s = segment.startOffset, d = std::max(segment.duration, 0.0);
    return {timeToX(s - duckFade), timeToX(s + d + duckFade), duckY};
}
