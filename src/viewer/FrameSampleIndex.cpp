/*
 * Finds the camera's padded sequence, picks the given minute durations or reads them from the
 * sources, lays out the camera's composition for the requested window and reads its frame
 * timestamps. longestCameraDuration probes every file of every camera instead.
 */
#include "viewer/FrameSampleIndex.h"

#include "platform/MediaProbe.h"
#include "platform/media/FrameTimestampIndex.h"

#include <algorithm>

std::vector<MediaTime>
FrameSampleIndex::buildFrameSampleIndex(const QString &label, const CameraSources &sources,
                                        const std::optional<MinuteDurations> &minuteDurations,
                                        double fromSeconds, double toSeconds, const std::atomic<bool> *cancel)
{
    const auto it = sources.paddedSequences.find(label);
    if (it == sources.paddedSequences.end())
        return {};
    const std::vector<CameraSources::PaddedEntry> &camera = it->second;
    // A camera whose entries all lack a URL has no footage to index.
    if (std::none_of(camera.begin(), camera.end(), [](const auto &entry) { return entry.url.has_value(); }))
        return {};
    // Built empty when durations are given, so the files are read only when none are; `durations`
    // refers to whichever applies.
    const MinuteDurations measured = minuteDurations ? MinuteDurations() : sources.minuteDurations();
    const MinuteDurations &durations = minuteDurations ? *minuteDurations : measured;
    const auto layout = CameraSources::makePlayerItem(camera, durations, fromSeconds, toSeconds);
    return FrameTimestampIndex::build(*layout, fromSeconds, toSeconds, cancel);
}

MediaTime FrameSampleIndex::longestCameraDuration(const CameraSources &sources)
{
    MediaTime longest = MediaTime::zero();
    for (const auto &[label, files] : sources.sequences) {
        MediaTime total = MediaTime::zero();
        for (const QString &file : files) {
            const MediaTime d = MediaProbe::duration(file);
            if (d.isNumeric())
                total = total + d;
        }
        if (total > longest)
            longest = total;
    }
    // The sum may carry the files' timescales, so the result is put on the default one.
    return longest.convertScale(MediaTime::DefaultTimescale);
}
