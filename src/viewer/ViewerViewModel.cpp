#include "viewer/ViewerViewModel.h"

#include "viewer/MinuteTrash.h"
#include "viewer/MinuteTrashJournal.h"

#include "model/EventSidecarStore.h"
#include "model/TrashUndoStore.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"
#include "platform/media/FrameFilter.h"
#include "viewer/FrameSampleIndex.h"
#include "viewer/SegmentEdits.h"
#include "viewer/TelemetryFeed.h"

#include <cmath>
#include <cstdio>

CameraRig::FrameIndexBuilder ViewerViewModel::defaultFrameIndexBuilder()
{
    return [](const QString &camera, const CameraSources &sources, const MinuteDurations &durations,
              const FrameSampleWindow &window) {
        return FrameSampleIndex::buildFrameSampleIndex(camera, sources, durations, window.from, window.to);
    };
}

ViewerViewModel::ViewerViewModel(const ViewerSources &sources, Environment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment)),
      m_lanes(m_env.audioLanes ? *m_env.audioLanes : m_nullLanes),
      m_segmentStore(m_env.defaults, m_env.sidecar), m_inOutStore(m_env.defaults, m_env.sidecar),
      m_plateStore(m_env.defaults, m_env.sidecar), m_trashStore(m_env.defaults),
      m_telemetry(m_env.telemetryRunner ? m_env.telemetryRunner
                                        : TelemetryFeed::onPool(m_env.pools.general())),
      m_segmentsSave(m_env.scheduler, kSaveDelay), m_platesSave(m_env.scheduler, kSaveDelay)
{
    makeAudio();
    m_folder = sources.folder;
    m_sidecarSetAside = sources.sidecarSetAside;
    // The record read with the sources on the worker: the stores below answer from memory.
    if (sources.sidecarRecord)
        m_env.sidecar.primeCache(m_folder, *sources.sidecarRecord);
    m_didStartSecurityScope = FolderAccess::start(m_folder);
    // Another program saved this event too and the store merged its record with ours: what this
    // window still holds back is saved into the merge first, then the window shows the result.
    auto isOurs = [this](const QString &folder) {
        return EventSidecarStore::folderKey(folder) == EventSidecarStore::folderKey(m_folder);
    };
    m_env.sidecar.addChangeListener(this, {[this, isOurs](const QString &folder) {
                                               if (isOurs(folder))
                                                   flushPendingSaves();
                                           },
                                           [this, isOurs](const QString &folder) {
                                               if (isOurs(folder))
                                                   reloadStoredEdit();
                                           }});
    m_lutState = makeLUTState();
    connect(&m_telemetry, &ViewerTelemetry::changed, this, &ViewerViewModel::telemetryChanged);
    m_rig = std::make_unique<CameraRig>(m_env.playerFactory, m_env.pools.general());
    m_rig->setFrameIndexBuilder(m_env.frameIndexBuilder);
    connect(m_rig.get(), &CameraRig::playerStatusChanged, this, &ViewerViewModel::onPlayerStatus);
    connect(m_rig.get(), &CameraRig::mediaInfoChanged, this, &ViewerViewModel::mediaInfoChanged);
    m_playback = std::make_unique<PlaybackSession>(
        PlaybackSession::Parts{m_edit, m_duration, *m_rig, m_lanes, m_env.scheduler, m_env.defaults, *this});
    connect(m_playback.get(), &PlaybackSession::isPlayingChanged, this, &ViewerViewModel::isPlayingChanged);
    connect(m_playback.get(), &PlaybackSession::currentTimeChanged, this, &ViewerViewModel::currentTimeChanged);
    connect(m_playback.get(), &PlaybackSession::rateChanged, this, &ViewerViewModel::rateChanged);

    takeSources(sources);
    m_activeCameraLabel = defaultCameraLabel();
    restoreSegments();
    setSourceDuration(sources.longestCameraDuration);
    recomputeDuration();
    m_minuteBoundaryTLTimes = m_minuteBoundarySourceTimes;
    restoreInOut();
    // The blur tracks are read before a trash snapshot can restore its own, so nothing read
    // later overwrites the restored ones.
    // Cleaned on the worker when the store still holds the record read there (the tracks
    // compare by their shared keyframes, without a walk).
    std::optional<std::vector<PlateTrack>> tracks;
    if (sources.cleanedPlateTracks && sources.sidecarRecord && *sources.sidecarRecord) {
        const EventSidecar *record = m_env.sidecar.peek(m_folder);
        if (record && record->plateTracks == (*sources.sidecarRecord)->plateTracks)
            tracks = *sources.cleanedPlateTracks;
    }
    if (!tracks)
        tracks = m_plateStore.load(m_folder);
    if (tracks)
        m_edit.plateTracks = std::move(*tracks);
    settleInterruptedTrash();
    restoreTrashUndoIfRecovered();
    const MediaTime start = sourceTime(MediaTime::zero());
    if (!start.isZero())
        m_rig->seekAll([start](const QString &) { return start; });
    // The sample under the playhead from the start, as a step or a reopen sets it: the bar, the
    // gauges and the map show it before the first step or play.
    updateTelemetry(start);
    updateMinuteBoundaryTLTimes();
    m_lutState->restore();
    restoreAudioMix();
    // The audio mix is written once after opening, as every later change is; not in the place
    // of a record just set aside, where nothing is written until the user changes something.
    if (m_sidecarSetAside.isEmpty())
        m_audioMix->saveSoon();
    m_audioMix->resetUndoBaseline();
    m_lanes.stopVUMeter();
    m_lanes.pauseAllAudio();
    m_audioMix->loadOpeningMusic();
    observePlayers();
    settlePlacement();
}

ViewerSources::ReadExtras ViewerViewModel::readExtras(const Environment &environment, const QString &folder)
{
    ViewerSources::ReadExtras extras;
    // The picture does not wait for the telemetry, nor for the headers of a long folder's
    // later minutes: the model decodes and reads them as it goes.
    extras.deferTelemetry = true;
    extras.placeProvisionally = true;
    extras.sidecarReader = environment.sidecar.snapshotReader();
    // A damaged record is kept for the user under a name of its own as the event opens for
    // editing; the window says where.
    if (!environment.sidecar.isReadOnly(folder))
        extras.sidecarAside = environment.sidecar.asideMover();
    extras.trashSnapshot = TrashUndoStore(environment.defaults).load(folder);
    // A window that writes nothing of the event (the tools' players) leaves a half-done trash
    // for the program to settle.
    extras.settleTrash = !environment.sidecar.isReadOnly(folder);
    extras.trashRunsHere = minutetrash::FolderOperations::isBusy(folder);
    return extras;
}

void ViewerViewModel::open(const QString &folder, Environment environment, QObject *receiver,
                           std::function<void(std::unique_ptr<ViewerViewModel>)> done,
                           std::function<void(std::function<void()> build)> whenRead)
{
    ViewerSources::ReadExtras extras = readExtras(environment, folder);
    QThreadPool &pool = environment.pools.general();
    ViewerSources::readAsync(
        folder, pool, receiver,
        [environment = std::move(environment), done = std::move(done),
         whenRead = std::move(whenRead)](ViewerSources sources) {
            // The players the model makes start their decoders after the paints asked for by
            // then: the model is built when its view can be built with it.
            std::function<void()> build = [environment, done, sources] {
                done(std::make_unique<ViewerViewModel>(sources, environment));
            };
            if (whenRead)
                whenRead(std::move(build));
            else
                build();
        },
        std::move(extras));
}

ViewerViewModel::~ViewerViewModel()
{
    if (m_placementCancel)
        m_placementCancel->store(true);
    m_playback->removeTimeObserver();
    flushPendingSaves();
    if (m_didStartSecurityScope)
        FolderAccess::stop(m_folder);
}

void ViewerViewModel::flushPendingSaves()
{
    m_segmentsSave.flush();
    m_platesSave.flush();
    m_lutState->flushSave();
    m_audioMix->flushSave();
    if (std::exchange(m_inOutSavePending, false))
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, m_folder);
}

void ViewerViewModel::takeSources(const ViewerSources &sources, TelemetryTrack::Files telemetryPlacedBefore)
{
    m_sources = sources;
    // The samples live in the telemetry's track alone.
    m_sources.telemetry.clear();
    m_sources.telemetry.shrink_to_fit();
    m_telemetry.take(sources, std::move(telemetryPlacedBefore));
    m_playback->forgetPlayers();
    // The mirror plays the old footage.
    tearDownSplitMirror();
    m_thumbnails.sourcesReloaded();
    m_rig->build(sources.compositions);
    for (const QString &label : m_rig->labels())
        m_rig->player(label)->setFilter(m_lutState->filter());
    m_playback->addTimeObserver();
    m_rig->setIndexInputs(sources.cameraSources, sources.minuteDurations);
    m_firstClipFrontTrim = sources.firstClipFrontTrim;
    m_minuteBoundarySourceTimes = sources.minuteBoundarySourceTimes;
    // The camera files' facts were read with the sources; they reach the model on the next turn
    // of the event loop, as a load of the players' assets would.
    guarded::post(this,
                  [this, rates = sources.frameRates, size = sources.videoSize, sizes = sources.videoSizes] {
                      m_rig->applyMediaInfo(rates, size, sizes);
                      for (const QString &label : m_rig->labels())
                          m_rig->requestFrameSampleIndex(label, MediaTime::zero());
                  });
}

void ViewerViewModel::setSourceDuration(const MediaTime &d)
{
    MediaTime value = d;
    if (!value.isNumeric() || value.seconds() <= 0) {
        int most = 0;
        for (const auto &[label, files] : m_sources.cameraSources.sequences)
            most = std::max(most, int(files.size()));
        value = MediaTime(int64_t(most) * 60 * 600, 600);
    }
    m_edit.sourceDuration = value;
}

QString ViewerViewModel::defaultCameraLabel() const
{
    const QStringList labels = m_rig->labels();
    if (labels.contains(QStringLiteral("Front")))
        return QStringLiteral("Front");
    QStringList sorted = labels;
    sorted.sort();
    return sorted.isEmpty() ? QStringLiteral("Front") : sorted.first();
}

void ViewerViewModel::restoreSegments()
{
    const std::optional<std::vector<EditSegment>> stored = m_segmentStore.load(m_folder);
    if (stored && !stored->empty()) {
        m_edit.segments = *stored;
        m_activeCameraLabel = stored->front().cameraLabel;
    } else {
        m_edit.segments = {SegmentEdits::openSegment(m_activeCameraLabel)};
    }
}

void ViewerViewModel::reloadStoredEdit()
{
    const std::optional<std::vector<EditSegment>> stored = m_segmentStore.load(m_folder);
    if (stored && !stored->empty() && *stored != m_edit.segments) {
        m_edit.segments = *stored;
        recomputeDuration();
        updateMinuteBoundaryTLTimes();
        emit editSegmentsChanged();
    }
    if (std::optional<std::vector<PlateTrack>> tracks = m_plateStore.load(m_folder);
        tracks && *tracks != m_edit.plateTracks) {
        m_edit.plateTracks = std::move(*tracks);
        emit plateTracksChanged();
    }
    const std::optional<InOutPointStore::Points> points = m_inOutStore.load(m_folder);
    const std::optional<MediaTime> in = points ? points->inPoint : std::nullopt;
    const std::optional<MediaTime> out = points ? points->outPoint : std::nullopt;
    // The store holds these already: shown, not saved again.
    if (in != m_edit.inPoint) {
        m_edit.inPoint = in;
        emit inPointChanged();
    }
    if (out != m_edit.outPoint) {
        m_edit.outPoint = out;
        emit outPointChanged();
    }
}

void ViewerViewModel::restoreInOut()
{
    const std::optional<InOutPointStore::Points> stored = m_inOutStore.load(m_folder);
    if (!stored && !m_sidecarSetAside.isEmpty()) {
        // A record set aside as the event opened gets no new one in its place until the user
        // changes something: the absent points are taken without a save.
        m_edit.inPoint.reset();
        m_edit.outPoint.reset();
        emit inPointChanged();
        emit outPointChanged();
        return;
    }
    assignInPoint(stored ? stored->inPoint : std::nullopt);
    assignOutPoint(stored ? stored->outPoint : std::nullopt);
}

void ViewerViewModel::replaceEditNow(const EditState &next)
{
    m_edit.segments = next.segments;
    m_edit.plateTracks = next.plateTracks;
    emit editSegmentsChanged();
    emit plateTracksChanged();
    assignInPoint(next.inPoint);
    assignOutPoint(next.outPoint);
    recomputeDuration();
    m_segmentsSave.cancel();
    m_platesSave.cancel();
    m_segmentStore.save(m_edit.segments, m_folder);
    m_plateStore.save(m_edit.plateTracks, m_folder);
    if (std::exchange(m_inOutSavePending, false))
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, m_folder);
}

void ViewerViewModel::settleInterruptedTrash()
{
    std::optional<TrashUndoSnapshot> snapshot = m_trashStore.load(m_folder);
    if (!snapshot || m_env.sidecar.isReadOnly(m_folder))
        return;
    // A recovery finished as the event was read has ended; what it left is settled below and
    // by restoreTrashUndoIfRecovered as after any recovery.
    const bool recoveryEnded = m_sources.settledRecovery && snapshot->recovery && !snapshot->recovery->ended;
    if (recoveryEnded)
        snapshot->recovery->ended = true;
    bool changed = false;
    if (m_sources.settledTrash && snapshot->journal && !snapshot->journal->ended) {
        snapshot = minutetrash::settledSnapshot(*snapshot, *m_sources.settledTrash);
        changed = true;
    }
    if (snapshot) {
        const QStringList &keys = m_sources.cameraSources.availableMinuteKeys;
        QString digest = minutetrash::storedEditDigest(m_env.defaults, m_env.sidecar, m_folder);
        if (const auto next =
                minutetrash::unlandedRemap(*snapshot, digest, m_edit, keys, m_activeCameraLabel)) {
            replaceEditNow(*next);
            digest = minutetrash::storedEditDigest(m_env.defaults, m_env.sidecar, m_folder);
            changed = true;
        }
        if (changed) {
            snapshot->liveEditDigest = digest;
            snapshot->liveEditWithout.clear();
            for (const QString &k : snapshot->trashedKeys)
                if (!keys.contains(k))
                    snapshot->liveEditWithout.push_back(k);
        }
    }
    if (!changed && !recoveryEnded)
        return;
    // The two land in different files in either order: a stop before the edit's file is written
    // leaves the record's journal naming the edit the remap starts from, so the next open remaps
    // it again.
    if (snapshot)
        m_trashStore.save(*snapshot, m_folder);
    else
        m_trashStore.remove(m_folder);
}

void ViewerViewModel::restoreTrashUndoIfRecovered()
{
    const std::optional<TrashUndoSnapshot> snapshot = m_trashStore.load(m_folder);
    if (!snapshot)
        return;
    if (!minutetrash::snapshotRecovered(*snapshot, m_sources.cameraSources.availableMinuteKeys,
                                        m_sources.trashFilesRemain))
        return;
    // What is pending belongs to the edit the digest is taken of.
    m_segmentsSave.flush();
    m_platesSave.flush();
    const QString digest = minutetrash::storedEditDigest(m_env.defaults, m_env.sidecar, m_folder);
    const EditState next =
        minutetrash::recoveredEdit(*snapshot, digest, m_edit, m_sources.cameraSources.availableMinuteKeys,
                                   m_sources.minuteDurations, m_activeCameraLabel);
    // The restored edit is written before the snapshot goes, so a crash in between can never
    // lose both.
    replaceEditNow(next);
    m_trashStore.remove(m_folder);
}

void ViewerViewModel::observePlayers()
{
    // Players that are ready already (or failed) are handled as if they had just said so.
    for (const QString &label : m_rig->labels())
        guarded::post(this, [this, label] { onPlayerStatus(label); });
}

void ViewerViewModel::onPlayerStatus(const QString &label)
{
    ICameraPlayer *player = m_rig->player(label);
    if (!player)
        return;
    if (player->status() == ICameraPlayer::ItemStatus::failed) {
        std::printf("[Viewer] Player item error [%s]: %s\n", qPrintable(label),
                    qPrintable(player->errorText()));
        std::fflush(stdout);
        return;
    }
    if (player->status() != ICameraPlayer::ItemStatus::readyToPlay ||
        !m_readyItems.insert(player->itemIdentity()).second)
        return;
    setSourceDuration(m_rig->longestItemDuration());
    recomputeDuration();
    if (isPlaying())
        return;
    if (m_pendingRestoreTime && m_pendingRestoreCount >= 1) {
        const MediaTime restore = *m_pendingRestoreTime;
        if (--m_pendingRestoreCount == 0)
            m_pendingRestoreTime.reset();
        m_playback->setCurrentTime(restore);
        player->seek(sourceTime(restore));
        return;
    }
    const MediaTime start = sourceTime(MediaTime::zero());
    if (!start.isZero())
        player->seek(start);
}

void ViewerViewModel::loadSources(const ViewerSources &sources, std::optional<MediaTime> initialTime)
{
    // What is pending belongs to the edit as it stands; write it before anything is replaced.
    flushPendingSaves();
    m_rig->pauseAll();
    m_rig->resetMediaInfo();
    takeSources(sources);
    setSourceDuration(sources.longestCameraDuration);
    recomputeDuration();
    m_minuteBoundaryTLTimes = m_minuteBoundarySourceTimes;
    setSourceDuration(m_rig->longestItemDuration());
    if (m_edit.sourceDuration.isZero() || !m_rig->longestItemDuration().isNumeric())
        setSourceDuration(sources.longestCameraDuration);
    recomputeDuration();
    m_pendingRestoreTime = initialTime;
    m_pendingRestoreCount = initialTime ? int(m_rig->labels().size()) : 0;
    settleInterruptedTrash();
    restoreTrashUndoIfRecovered();
    // Entries recorded before hold times of the footage as it was.
    m_history.clear();
    notifyStacks();
    const MediaTime start = initialTime.value_or(MediaTime::zero());
    m_playback->seekAllPlayers(sourceTime(start));
    m_playback->standStillAt(start);
    updateTelemetry(sourceTime(start));
    updateMinuteBoundaryTLTimes();
    m_audioMix->resetUndoBaseline();
    m_audioMix->loadOpeningMusic();
    observePlayers();
    emit telemetryChanged();
    settlePlacement();
}

void ViewerViewModel::openFolder(const QString &folder, const MediaTime &initialTime, bool resume)
{
    if (EventSidecarStore::folderKey(folder) == EventSidecarStore::folderKey(m_folder))
        return;
    if (m_didStartSecurityScope)
        FolderAccess::stop(m_folder);
    m_folder = folder;
    m_didStartSecurityScope = FolderAccess::start(m_folder);
    // Pending saves go to the event under its new name.
    flushPendingSaves();
    const Staleness::Token opening = m_opens.next();
    const std::optional<MediaTime> initial =
        initialTime.isNumeric() && initialTime.seconds() > 0 ? std::optional(initialTime) : std::nullopt;
    ViewerSources::readAsync(
        folder, m_env.pools.general(), this,
        [this, opening, initial, resume](ViewerSources sources) {
            if (!opening.isCurrent())
                return;
            loadSources(sources, initial);
            if (resume)
                pollResume(opening, 0);
        },
        readExtras(m_env, folder));
}

void ViewerViewModel::pollResume(Staleness::Token opening, int polls)
{
    if (!opening.isCurrent())
        return; // another folder was opened since
    bool allReady = !m_rig->labels().isEmpty();
    for (const QString &label : m_rig->labels())
        allReady = allReady && m_rig->player(label)->status() == ICameraPlayer::ItemStatus::readyToPlay;
    // Playback starts anyway after about five seconds of players that never get ready.
    if (allReady || polls >= 50) {
        if (!isPlaying())
            play();
        return;
    }
    m_env.scheduler.schedule(0.1, [this, opening, polls] {
        if (opening.isCurrent())
            pollResume(opening, polls + 1);
    });
}

std::optional<EditSegment> ViewerViewModel::currentSegment() const
{
    if (m_edit.segments.empty())
        return std::nullopt;
    return m_edit.segments[size_t(m_edit.segmentIndex(currentTime()))];
}

bool ViewerViewModel::isPlayheadOnCut() const
{
    const double p = EditState::secondsOf(currentTime());
    for (const MediaTime &c : cutTimes()) {
        if (std::abs(c.seconds() - p) < 0.067)
            return true;
    }
    return false;
}

void ViewerViewModel::recomputeDuration()
{
    const MediaTime d = m_edit.duration();
    if (d == m_duration && d.timescale() == m_duration.timescale())
        return;
    m_duration = d;
    emit durationChanged();
}

void ViewerViewModel::setActiveCameraLabel(const QString &label, bool announceSame)
{
    if (label == m_activeCameraLabel && !announceSame)
        return;
    m_activeCameraLabel = label;
    emit activeCameraLabelChanged();
}
