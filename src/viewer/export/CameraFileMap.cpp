#include "viewer/export/CameraFileMap.h"

std::variant<CameraFileMap, QString>
CameraFileMap::build(const std::vector<CameraSources::PaddedEntry> &minutes,
                     const MinuteDurations &referenceDurations, const DurationOf &durationOf)
{
    CameraFileMap map;
    MediaTime running = MediaTime::zero();
    bool first = true;
    for (const CameraSources::PaddedEntry &minute : minutes) {
        const auto reference = referenceDurations.find(minute.minuteKey);
        const bool hasReference = reference != referenceDurations.end() && reference->second.isNumeric();
        if (minute.url) {
            auto measured = durationOf(*minute.url);
            if (auto *error = std::get_if<QString>(&measured))
                return *error;
            const MediaTime length = std::get<MediaTime>(measured);
            const MediaTime bound = hasReference ? reference->second : length;
            const MediaTime duration = MediaTime::minimum(bound, length);
            MediaTime offset = MediaTime::zero();
            if (first)
                offset = MediaTime::maximum(MediaTime::zero(), length - duration);
            first = false;
            map.entries.push_back({minute.url, running, duration, offset, false});
            running = running + duration;
        } else if (hasReference && reference->second.seconds() > 0) {
            map.entries.push_back({std::nullopt, running, reference->second, MediaTime::zero(), true});
            running = running + reference->second;
        }
    }
    return map;
}
