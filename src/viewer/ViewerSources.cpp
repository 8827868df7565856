#include "viewer/ViewerSources.h"

#include "viewer/MinuteTrash.h"
#include "viewer/MinuteTrashJournal.h"

#include "model/CameraLabels.h"
#include "platform/AppPools.h"
#include "platform/FanOut.h"
#include "platform/GuardedCall.h"
#include "platform/MediaProbe.h"
#include "telemetry/TelemetryLoader.h"
#include "viewer/FrameSampleIndex.h"

#include <QThread>

#include <algorithm>

namespace
{

// Reads every camera file's header into the probe's cache on this thread and the pool's idle ones
// (the caller is itself a worker of the pool, which it must not wait on), so the steps after it
// that read them one by one find them read.
void probeAll(const CameraSources &sources)
{
    QStringList files;
    for (const auto &[label, list] : sources.sequences)
        files += list;
    // Worth the hand-over only for more files than a few threads read at once.
    const int kThreads = std::max(4, QThread::idealThreadCount());
    if (files.size() < 2 * kThreads)
        return;
    fanout::each(int(files.size()), AppPools::current().general(),
                 [&](int i) { MediaProbe::probe(files[i], MediaProbe::Kind::Video); });
}

} // namespace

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
            if (info.naturalSize.width() > 0 && info.naturalSize.height() > 0) {
                out.videoSizes[label] = QSizeF(info.naturalSize);
                if (out.videoSize.isEmpty())
                    out.videoSize = QSizeF(info.naturalSize);
            }
            break;
        }
    }
    return out;
}

ViewerSources ViewerSources::read(const QString &folder, const ReadExtras &extras)
{
    // A trash that stopped half way is settled first, so the folder is read as it will stay.
    std::optional<TrashUndoSnapshot> snapshot = extras.trashSnapshot;
    std::optional<minutetrash::TrashOutcome> settled;
    if (extras.settleTrash && snapshot && snapshot->journal &&
        minutetrash::isInterrupted(*snapshot->journal, extras.trashRunsHere)) {
        settled = minutetrash::settleInterruptedMove(*snapshot, folder);
        snapshot = minutetrash::settledSnapshot(*snapshot, *settled);
    }
    // A recovery that stopped half way brings the rest of its files back.
    std::optional<minutetrash::RecoverOutcome> recovered;
    if (extras.settleTrash && snapshot && snapshot->recovery &&
        minutetrash::isInterrupted(*snapshot->recovery, extras.trashRunsHere)) {
        recovered = minutetrash::finishInterruptedRecovery(*snapshot, folder);
        snapshot->recovery->ended = true;
    }
    const CameraSources sources = CameraSources::resolve(folder);
    probeAll(sources);
    const MinuteDurations durations = sources.minuteDurations();
    ViewerSources result =
        fromCameraSources(folder, sources, durations,
                          extras.deferTelemetry ? std::vector<TelemetrySample>()
                                                : TelemetryLoader::loadTelemetry(folder, durations));
    result.telemetryDeferred = extras.deferTelemetry;
    if (extras.sidecarAside)
        result.sidecarSetAside = extras.sidecarAside(folder);
    if (extras.sidecarReader) {
        result.sidecarRecord = extras.sidecarReader(folder);
        if (*result.sidecarRecord && (*result.sidecarRecord)->plateTracks) {
            std::vector<PlateTrack> tracks = *(*result.sidecarRecord)->plateTracks;
            for (PlateTrack &track : tracks)
                track = track.deduplicatingKeyframes();
            result.cleanedPlateTracks = std::move(tracks);
        }
    }
    if (snapshot)
        result.trashFilesRemain = minutetrash::filesRemainInTrash(*snapshot, folder);
    result.settledTrash = std::move(settled);
    result.settledRecovery = std::move(recovered);
    return result;
}

ViewerSources ViewerSources::read(const QString &folder)
{
    return read(folder, ReadExtras());
}

void ViewerSources::readAsync(const QString &folder, QObject *receiver,
                              std::function<void(ViewerSources)> done)
{
    readAsync(folder, receiver, std::move(done), ReadExtras());
}

void ViewerSources::readAsync(const QString &folder, QObject *receiver,
                              std::function<void(ViewerSources)> done, ReadExtras extras)
{
    guarded::runOn(
        AppPools::current().general(), receiver,
        [folder, extras = std::move(extras)] { return read(folder, extras); }, std::move(done));
}
