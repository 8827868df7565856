#include "viewer/ViewerViewModel.h"

#include "viewer/MinuteTrash.h"

#include "model/EventSidecarStore.h"
#include "model/TrashUndoStore.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"
#include "platform/media/FrameFilter.h"
#include "viewer/FrameSampleIndex.h"
#include "viewer/TelemetryFeed.h"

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
      m_telemetry(m_env.telemetryRunner ? m_env.telemetryRunner
                                        : TelemetryFeed::onPool(m_env.pools.general()))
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
                                                   m_edits->reloadStored();
                                           }});
    m_lutState = makeLUTState();
    connect(&m_telemetry, &ViewerTelemetry::changed, this, &ViewerViewModel::telemetryChanged);
    m_rig = std::make_unique<CameraRig>(m_env.playerFactory, m_env.pools.general());
    m_rig->setFrameIndexBuilder(m_env.frameIndexBuilder);
    connect(m_rig.get(), &CameraRig::playerStatusChanged, this, &ViewerViewModel::onPlayerStatus);
    connect(m_rig.get(), &CameraRig::mediaInfoChanged, this, &ViewerViewModel::mediaInfoChanged);
    makeEdits();
    m_playback = std::make_unique<PlaybackSession>(PlaybackSession::Parts{
        m_edits->state(), m_edits->duration(), *m_rig, m_lanes, m_env.scheduler, m_env.defaults, *this});
    connect(m_playback.get(), &PlaybackSession::isPlayingChanged, this, &ViewerViewModel::isPlayingChanged);
    connect(m_playback.get(), &PlaybackSession::currentTimeChanged, this, &ViewerViewModel::currentTimeChanged);
    connect(m_playback.get(), &PlaybackSession::rateChanged, this, &ViewerViewModel::rateChanged);

    takeSources(sources);
    m_activeCameraLabel = m_edits->restore(sources, defaultCameraLabel());
    setSourceDuration(sources.longestCameraDuration);
    m_edits->recomputeDuration();
    m_minuteBoundaryTLTimes = m_minuteBoundarySourceTimes;
    m_edits->settleInterruptedTrash(m_sources);
    m_edits->restoreTrashUndoIfRecovered(m_sources);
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

void ViewerViewModel::makeEdits()
{
    m_edits = std::make_unique<ViewerEdits>(ViewerEdits::Parts{
        m_env.defaults, m_env.sidecar, m_env.scheduler, kSaveDelay, *m_audioMix, *m_rig, *this});
    connect(m_edits.get(), &ViewerEdits::editSegmentsChanged, this, &ViewerViewModel::editSegmentsChanged);
    connect(m_edits.get(), &ViewerEdits::plateTracksChanged, this, &ViewerViewModel::plateTracksChanged);
    connect(m_edits.get(), &ViewerEdits::inPointChanged, this, &ViewerViewModel::inPointChanged);
    connect(m_edits.get(), &ViewerEdits::outPointChanged, this, &ViewerViewModel::outPointChanged);
    connect(m_edits.get(), &ViewerEdits::durationChanged, this, &ViewerViewModel::durationChanged);
    connect(m_edits.get(), &ViewerEdits::rippleDeleteErrorChanged, this,
            &ViewerViewModel::rippleDeleteErrorChanged);
    connect(m_edits.get(), &ViewerEdits::undoStackChanged, this, &ViewerViewModel::undoStackChanged);
    connect(m_edits.get(), &ViewerEdits::redoStackChanged, this, &ViewerViewModel::redoStackChanged);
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
    m_edits->flushSaves();
    m_lutState->flushSave();
    m_audioMix->flushSave();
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
    m_edits->setSourceDuration(value);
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
    m_edits->recomputeDuration();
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
    m_edits->recomputeDuration();
    m_minuteBoundaryTLTimes = m_minuteBoundarySourceTimes;
    setSourceDuration(m_rig->longestItemDuration());
    if (sourceDuration().isZero() || !m_rig->longestItemDuration().isNumeric())
        setSourceDuration(sources.longestCameraDuration);
    m_edits->recomputeDuration();
    m_pendingRestoreTime = initialTime;
    m_pendingRestoreCount = initialTime ? int(m_rig->labels().size()) : 0;
    m_edits->settleInterruptedTrash(m_sources);
    m_edits->restoreTrashUndoIfRecovered(m_sources);
    m_edits->clearHistory();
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

void ViewerViewModel::setActiveCameraLabel(const QString &label, bool announceSame)
{
    if (label == m_activeCameraLabel && !announceSame)
        return;
    m_activeCameraLabel = label;
    emit activeCameraLabelChanged();
}
