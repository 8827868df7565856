/*
 * Builds, without touching its input, a copy of the track list with one keyframe appended to the
 * active track, or returns nothing when there is nothing to stamp.
 */
#include "ui/viewer/PlateStamping.h"

#include <algorithm>
#include <cmath>

namespace platestamping
{

std::optional<std::vector<PlateTrack>> stamp(const std::vector<PlateTrack> &tracks,
                                             const std::optional<QUuid> &activeTrackID, float frameRate,
                                             const MediaTime &currentTime)
{
    if (!activeTrackID || !currentTime.isNumeric())
        return std::nullopt;
    const auto it = std::find_if(tracks.begin(), tracks.end(),
                                 [&](const PlateTrack &t) { return t.id == *activeTrackID; });
    if (it == tracks.end())
        return std::nullopt;
    const PlateTrack &track = *it;
    // A non-finite rate falls back to 1 and the rounded rate is kept within 1 to 100000, so 29.97
    // fps gives a timescale of 30.
    const double rounded = std::isfinite(frameRate) ? std::round(double(frameRate)) : 1.0;
    const int32_t fps = int32_t(std::clamp(rounded, 1.0, 100000.0));
    const MediaTime t = currentTime.convertScale(fps);
    // At 30 fps half a frame is about 0.0167 s; any keyframe that close to the snapped time counts
    // as already stamped.
    const double halfFrame = 0.5 / fps;
    for (const PlateKeyframe &k : track.keyframes)
        if (k.time.isNumeric() && std::fabs(k.time.seconds() - t.seconds()) < halfFrame)
            return std::nullopt;
    std::optional<QRectF> r = track.rect(t);
    // With no rectangle at t, the first sorted keyframe's rectangle is used before the span and
    // the last one's anywhere else.
    if (!r) {
        std::vector<PlateKeyframe> sorted;
        for (const PlateKeyframe &k : track.keyframes)
            if (k.time.isNumeric())
                sorted.push_back(k);
        if (sorted.empty())
            return std::nullopt;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const PlateKeyframe &a, const PlateKeyframe &b) { return a.time < b.time; });
        r = t < sorted.front().time ? sorted.front().normalizedRect : sorted.back().normalizedRect;
    }
    std::vector<PlateTrack> out = tracks;
    out[size_t(it - tracks.begin())].keyframes.push_back(PlateKeyframe{*r, t});
    return out;
}

} // namespace platestamping
