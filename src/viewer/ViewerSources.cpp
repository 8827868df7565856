#include "viewer/ViewerSources.h"

#include "viewer/MinuteTrash.h"

#include "model/CameraLabels.h"
#include "platform/GuardedCall.h"
#include "platform/MediaProbe.h"
#include "platform/TsanHandOver.h"
#include "platform/WorkerPool.h"
#include "telemetry/TelemetryLoader.h"
#include "viewer/FrameSampleIndex.h"

ViewerSources ViewerSources::fromCameraSources(const QString &folder, const CameraSources &sources,
                                               const MinuteDurations &durations,
                                               std::vector<TelemetrySample> telemetry)
{
    ViewerSources out;
    out.folder = folder;
    out.cameraSources = sources;
    out.minuteDurations = durations;
    out.telemetry = std::move(telemetry);
    out.firstClipFrontTrim = sources.firstClipFrontTrim();
    out.minuteBoundarySourceTimes = sources.minuteBoundarySourceTimes();

    out.longestCameraDuration = FrameSampleIndex::longestCameraDuration(sources);

    for (const QString &label : CameraLabels::all()) {
        const auto it = sources.paddedSequences.find(label);
        if (it == sources.paddedSequences.end())
            continue;
        const bool hasFile =
            std::any_of(it->second.begin(), it->second.end(),
                        [](const CameraSources::PaddedEntry &e) { return e.url.has_value(); });
        if (!hasFile)
            continue;
        out.compositions[label] = CameraSources::makePlayerItem(it->second, durations);
        for (const QString &file : sources.sequences.at(label)) {
            const MediaInfo info = MediaProbe::probe(file);
            if (!info.opened || !info.hasVideo)
                continue;
            if (info.nominalFrameRate > 0)
                out.frameRates[label] = float(info.nominalFrameRate);
            if (out.videoSize.isEmpty() && info.naturalSize.width() > 0 && info.naturalSize.height() > 0)
                out.videoSize = QSizeF(info.naturalSize);
            break;
        }
    }
    return out;
}

ViewerSources ViewerSources::read(const QString &folder, const ReadExtras &extras)
{
    const CameraSources sources = CameraSources::resolve(folder);
    const MinuteDurations durations = sources.minuteDurations();
    ViewerSources result =
        fromCameraSources(folder, sources, durations, TelemetryLoader::loadTelemetry(folder, durations));
    if (extras.sidecarReader) {
        result.sidecarRecord = extras.sidecarReader(folder);
        if (*result.sidecarRecord && (*result.sidecarRecord)->plateTracks) {
            std::vector<PlateTrack> tracks = *(*result.sidecarRecord)->plateTracks;
            for (PlateTrack &track : tracks)
                track = track.deduplicatingKeyframes();
            result.cleanedPlateTracks = std::move(tracks);
        }
    }
    if (extras.trashSnapshot)
        result.trashFilesRemain = minutetrash::filesRemainInTrash(*extras.trashSnapshot, folder);
    return result;
}

void ViewerSources::readAsync(const QString &folder, QObject *receiver,
                              std::function<void(ViewerSources)> done, ReadExtras extras)
{
    const guarded::Route back(receiver);
    WorkerPool::shared().start(
        handover::carry([folder, back, done = std::move(done), extras = std::move(extras)]() mutable {
            ViewerSources result = read(folder, extras);
            back.post(
                [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
        }));
}
