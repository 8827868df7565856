/*
 * Builds the viewer's sources for an event folder. read settles any half-done trash or recovery,
 * resolves the camera files, and reads the headers of every minute or only of the first ones.
 * place then fills in the compositions, frame rates, picture sizes and longest camera length from
 * the minute durations. settle later reads every header and places again when the first placement
 * was provisional. probeAll fills the media probe's cache beforehand, so that place's one-by-one
 * probes find the headers already read.
 */
#include "viewer/ViewerSources.h"

#include "viewer/MinuteTrash.h"
#include "viewer/MinuteTrashJournal.h"

#include "model/CameraLabels.h"
#include "model/MinutePlacement.h"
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
void probeAll(const CameraSources &sources, QThreadPool &pool, const std::atomic<bool> *cancel = nullptr)
{
    QStringList files;
    for (const auto &[label, list] : sources.sequences)
        files += list;
    // Worth the hand-over only for more files than a few threads read at once.
    const int kThreads = std::max(4, QThread::idealThreadCount());
    if (files.size() < 2 * kThreads)
        return;
    fanout::each(int(files.size()), pool, [&](int i) {
        // The flag is checked before each file, so raising it skips the probes not yet begun but
        // not those already running.
        if (!cancel || !cancel->load(std::memory_order_relaxed))
            MediaProbe::probe(files[i], MediaProbe::Kind::Video);
    });
}

} // namespace

ViewerSources ViewerSources::fromCameraSources(const QString &folder, const CameraSources &sources,
                                               const MinuteDurations &durations,
                                               std::vector<TelemetrySample> telemetry)
{
    ViewerSources out;
    out.folder = folder;
    out.cameraSources = sources;
    out.telemetry = std::move(telemetry);
    // Passing the full minute count makes the placement measured, never provisional.
    out.place(durations, int(sources.availableMinuteKeys.size()));
    return out;
}

void ViewerSources::place(const MinuteDurations &durations, int measuredMinutes)
{
    const CameraSources &sources = cameraSources;
    // Provisional exactly when fewer minutes were measured than the folder has: 3 of 40 gives
    // true, 40 of 40 false.
    provisionalPlacement = measuredMinutes < sources.availableMinuteKeys.size();
    minuteDurations = durations;
    firstClipFrontTrim = sources.firstClipFrontTrim(durations);
    minuteBoundarySourceTimes = sources.minuteBoundarySourceTimes(durations);
    compositions.clear();
    frameRates.clear();
    videoSize = QSizeF();
    videoSizes.clear();

    for (const QString &label : CameraLabels::all()) {
        const auto it = sources.paddedSequences.find(label);
        if (it == sources.paddedSequences.end())
            continue;
        // A camera whose padded entries are all padding, with no url, gets no composition, frame
        // rate or size.
        const bool hasFile =
            std::any_of(it->second.begin(), it->second.end(),
                        [](const CameraSources::PaddedEntry &e) { return e.url.has_value(); });
        if (!hasFile)
            continue;
        compositions[label] =
            provisionalPlacement
                ? CameraSources::makeProvisionalPlayerItem(it->second, durations, measuredMinutes)
                : CameraSources::makePlayerItem(it->second, durations);
        // Only the first file that opens with video is used. The break follows it even when its
        // rate or size was not positive, so a later file never fills that gap.
        for (const QString &file : sources.sequences.at(label)) {
            const MediaInfo info = MediaProbe::probe(file);
            if (!info.opened || !info.hasVideo)
                continue;
            if (info.nominalFrameRate > 0)
                frameRates[label] = float(info.nominalFrameRate);
            if (info.naturalSize.width() > 0 && info.naturalSize.height() > 0) {
                videoSizes[label] = QSizeF(info.naturalSize);
                // The shared size is the first positive one in CameraLabels::all() order.
                if (videoSize.isEmpty())
                    videoSize = QSizeF(info.naturalSize);
            }
            break;
        }
    }

    if (!provisionalPlacement) {
        longestCameraDuration = FrameSampleIndex::longestCameraDuration(sources);
        return;
    }
    // Provisional: the longest composition's length. Compositions with a non-numeric length are
    // skipped, and the result stays zero when none remains.
    longestCameraDuration = MediaTime(0, MediaTime::DefaultTimescale);
    for (const auto &[label, layout] : compositions) {
        const MediaTime d = layout->duration().convertScale(MediaTime::DefaultTimescale);
        if (d.isNumeric() && d > longestCameraDuration)
            longestCameraDuration = d;
    }
}

ViewerSources ViewerSources::settle(const ViewerSources &sources, QThreadPool &pool,
                                    const std::atomic<bool> *cancel)
{
    // Fully placed sources come back unchanged, with no file access.
    if (!sources.provisionalPlacement)
        return sources;
    probeAll(sources.cameraSources, pool, cancel);
    const std::optional<MinuteDurations> durations = [&]() -> std::optional<MinuteDurations> {
        const CameraSources::MinuteLengths lengths = sources.cameraSources.minuteLengths(cancel);
        // A cancel raised while the lengths were read returns the sources as given, rather than
        // placing them from partial lengths.
        if (cancel && cancel->load())
            return std::nullopt;
        return lengths.durations;
    }();
    if (!durations)
        return sources;
    ViewerSources out = sources;
    // The full minute count clears provisionalPlacement in the copy.
    out.place(*durations, int(sources.cameraSources.availableMinuteKeys.size()));
    return out;
}

ViewerSources ViewerSources::read(const QString &folder, QThreadPool &pool, const ReadExtras &extras)
{
    // A trash that stopped half way is settled first, so the folder is read as it will stay.
    std::optional<TrashUndoSnapshot> snapshot = extras.trashSnapshot;
    std::optional<minutetrash::TrashOutcome> settled;
    // The snapshot is replaced by its settled form, so that the recovery check and
    // filesRemainInTrash below see the trash as it now stands.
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
        // Only this local copy is marked ended; extras keeps its own snapshot.
        snapshot->recovery->ended = true;
    }
    ViewerSources result;
    result.folder = folder;
    result.cameraSources = CameraSources::resolve(folder);
    // A long folder is shown from the headers of its first minutes, where the playhead starts.
    const QStringList &keys = result.cameraSources.availableMinuteKeys;
    const int measured =
        extras.placeProvisionally ? MinutePlacement::minutesReadFirst(keys) : int(keys.size());
    const CameraSources first = result.cameraSources.firstMinutes(measured);
    // No cancel flag here: the first minutes' headers are always read.
    probeAll(first, pool);
    const MinuteDurations firstDurations = first.minuteDurations();
    // Later minutes are estimated from the first ones only when some were left unmeasured.
    const MinuteDurations durations =
        measured < keys.size() ? MinutePlacement::provisionalDurations(keys, firstDurations) : firstDurations;
    result.place(durations, measured);
    // Without deferral the placement is settled at once, blocking, and the telemetry is decoded
    // with the measured durations. Only deferring leaves a provisional placement for the receiver.
    if (!extras.deferTelemetry) {
        result = settle(result, pool);
        result.telemetry = TelemetryLoader::loadTelemetry(folder, result.minuteDurations);
    }
    result.telemetryDeferred = extras.deferTelemetry;
    // The unusable sidecar is set aside before the reader runs, so the reader sees the folder
    // without it.
    if (extras.sidecarAside)
        result.sidecarSetAside = extras.sidecarAside(folder);
    if (extras.sidecarReader) {
        result.sidecarRecord = extras.sidecarReader(folder);
        // The outer optional is set once a reader ran; the inner one may still be empty. The
        // tracks are copied and cleaned here, on the worker.
        if (*result.sidecarRecord && (*result.sidecarRecord)->plateTracks) {
            std::vector<PlateTrack> tracks = *(*result.sidecarRecord)->plateTracks;
            for (PlateTrack &track : tracks)
                track = track.deduplicatingKeyframes();
            result.cleanedPlateTracks = std::move(tracks);
        }
    }
    // With no snapshot, trashFilesRemain stays false.
    if (snapshot)
        result.trashFilesRemain = minutetrash::filesRemainInTrash(*snapshot, folder);
    result.settledTrash = std::move(settled);
    result.settledRecovery = std::move(recovered);
    return result;
}

ViewerSources ViewerSources::read(const QString &folder, QThreadPool &pool)
{
    return read(folder, pool, ReadExtras());
}

void ViewerSources::readAsync(const QString &folder, QThreadPool &pool, QObject *receiver,
                              std::function<void(ViewerSources)> done)
{
    readAsync(folder, pool, receiver, std::move(done), ReadExtras());
}

void ViewerSources::readAsync(const QString &folder, QThreadPool &pool, QObject *receiver,
                              std::function<void(ViewerSources)> done, ReadExtras extras)
{
    guarded::runOn(
        pool, receiver,
        [folder, workers = &pool, extras = std::move(extras)] { return read(folder, *workers, extras); },
        std::move(done));
}
