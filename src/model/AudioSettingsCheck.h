#pragma once

#include "model/AudioSegment.h"
#include "model/MusicVolumeKeyframe.h"

#include <cmath>
#include <optional>
#include <vector>

// Whether audio lane values are usable numbers: a NaN or an infinity (1e999 reads as one from
// JSON) would otherwise reach the mixer's gains and times and every later comparison.
namespace AudioSettingsCheck
{
inline bool finite(double v)
{
    return std::isfinite(v);
}
inline bool finite(const std::optional<double> &v)
{
    return !v || std::isfinite(*v);
}
inline bool finite(const AudioSegment &s)
{
    return finite(s.startOffset) && finite(s.duration) && finite(s.playFrom) && finite(s.volume) &&
           finite(s.fadeIn) && finite(s.fadeOut) && finite(s.normalizedGainDB);
}
inline bool finite(const MusicVolumeKeyframe &k)
{
    return finite(k.time) && finite(k.volume);
}
template <typename T> bool allFinite(const std::vector<T> &items)
{
    for (const T &item : items)
        if (!finite(item))
            return false;
    return true;
}
template <typename T> std::vector<T> finiteOnly(const std::vector<T> &items)
{
    std::vector<T> kept;
    kept.reserve(items.size());
    for (const T &item : items)
        if (finite(item))
            kept.push_back(item);
    return kept;
}
} // namespace AudioSettingsCheck
