// The edit's state, its stores and saves, the steps every edit ends with, In and Out, and the
// undo history.
#include "viewer/ViewerEdits.h"

#include "model/EventSidecar.h"
#include "model/EventSidecarStore.h"
#include "model/UndoCoordinator.h"
#include "viewer/PlaybackSession.h"
#include "viewer/SegmentEdits.h"
#include "viewer/ViewerAudioMix.h"
#include "viewer/ViewerSources.h"

#include <cmath>
#include <utility>

ViewerEdits::ViewerEdits(Parts parts, QObject *parent)
    : QObject(parent), m_defaults(parts.defaults), m_sidecar(parts.sidecar), m_audioMix(parts.audioMix),
      m_rig(parts.rig), m_host(parts.host), m_segmentStore(m_defaults, m_sidecar),
      m_inOutStore(m_defaults, m_sidecar), m_plateStore(m_defaults, m_sidecar), m_trashStore(m_defaults),
      m_segmentsSave(parts.scheduler, parts.saveDelay), m_platesSave(parts.scheduler, parts.saveDelay)
{
}

ViewerEdits::~ViewerEdits() = default;

MediaTime ViewerEdits::playhead() const
{
    // Reached through the host because the playback is created after these edits.
    return m_host.playback().currentTime();
}

std::optional<EditSegment> ViewerEdits::currentSegment() const
{
    if (m_edit.segments.empty())
        return std::nullopt;
    return m_edit.segments[size_t(m_edit.segmentIndex(playhead()))];
}

bool ViewerEdits::isPlayheadOnCut() const
{
    const double p = EditState::secondsOf(playhead());
    for (const MediaTime &c : m_edit.cutTimes()) {
        // A 0.067 s tolerance either side. With a cut at 10.0, a playhead at 10.05 counts as on
        // the cut and one at 10.07 does not.
        if (std::abs(c.seconds() - p) < 0.067)
            return true;
    }
    return false;
}

void ViewerEdits::recomputeDuration()
{
    const MediaTime d = m_edit.duration();
    // The timescale is checked as well as equality, so a value that compares equal but has another
    // timescale is still stored and announced.
    if (d == m_duration && d.timescale() == m_duration.timescale())
        return;
    m_duration = d;
    emit durationChanged();
}

// --- The stored edit ---

QString ViewerEdits::restore(const ViewerSources &sources, const QString &camera)
{
    QString startCamera = camera;
    const std::optional<std::vector<EditSegment>> stored = m_segmentStore.load(folder());
    // An empty stored list counts as no edit, and the event then starts on the camera passed in.
    if (stored && !stored->empty()) {
        m_edit.segments = *stored;
        startCamera = stored->front().cameraLabel;
    } else {
        m_edit.segments = {SegmentEdits::openSegment(camera)};
    }

    const std::optional<InOutPointStore::Points> points = m_inOutStore.load(folder());
    if (!points && !sources.sidecarSetAside.isEmpty()) {
        // A record set aside as the event opened gets no new one in its place until the user
        // changes something: the absent points are taken without a save.
        m_edit.inPoint.reset();
        m_edit.outPoint.reset();
        emit inPointChanged();
        emit outPointChanged();
    } else {
        // The assign setters also save, so the loaded points, or their absence, are written back
        // to the store.
        assignInPoint(points ? points->inPoint : std::nullopt);
        assignOutPoint(points ? points->outPoint : std::nullopt);
    }

    // The blur tracks are read before a trash snapshot can restore its own, so nothing read
    // later overwrites the restored ones.
    // Cleaned on the worker when the store still holds the record read there (the tracks
    // compare by their shared keyframes, without a walk).
    std::optional<std::vector<PlateTrack>> tracks;
    // The worker's cleaned tracks are used only when all three inputs exist and the store's record
    // still holds the same tracks. Otherwise the tracks are loaded from the store, and with none
    // found the current tracks stay.
    if (sources.cleanedPlateTracks && sources.sidecarRecord && *sources.sidecarRecord) {
        const EventSidecar *record = m_sidecar.peek(folder());
        if (record && record->plateTracks == (*sources.sidecarRecord)->plateTracks)
            tracks = *sources.cleanedPlateTracks;
    }
    if (!tracks)
        tracks = m_plateStore.load(folder());
    if (tracks)
        m_edit.plateTracks = std::move(*tracks);
    return startCamera;
}

void ViewerEdits::reloadStored()
{
    const std::optional<std::vector<EditSegment>> stored = m_segmentStore.load(folder());
    // Only a non-empty list that differs replaces the edit, so a reload never empties it. No undo
    // step is pushed and no save is triggered.
    if (stored && !stored->empty() && *stored != m_edit.segments) {
        m_edit.segments = *stored;
        recomputeDuration();
        m_host.updateMinuteBoundaryTLTimes();
        emit editSegmentsChanged();
    }
    if (std::optional<std::vector<PlateTrack>> tracks = m_plateStore.load(folder());
        tracks && *tracks != m_edit.plateTracks) {
        m_edit.plateTracks = std::move(*tracks);
        emit plateTracksChanged();
    }
    const std::optional<InOutPointStore::Points> points = m_inOutStore.load(folder());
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

void ViewerEdits::flushSaves()
{
    m_segmentsSave.flush();
    m_platesSave.flush();
    // The In and Out points are written only when a hold deferred them; the exchange clears the
    // flag in the same step.
    if (std::exchange(m_inOutSavePending, false))
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, folder());
}

void ViewerEdits::saveSegmentsSoon()
{
    // The lambda reads m_edit.segments when it fires, so it writes the newest segments.
    m_segmentsSave.trigger([this] { m_segmentStore.save(m_edit.segments, folder()); });
}

// --- The steps every edit ends with ---

void ViewerEdits::commitSegments(std::vector<EditSegment> segments)
{
    // The order matters. The state changes first, then the duration and minute marks that derive
    // from it, then the signal and the save. The playback is told last, once everything it reads
    // is current.
    m_edit.segments = std::move(segments);
    recomputeDuration();
    m_host.updateMinuteBoundaryTLTimes();
    emit editSegmentsChanged();
    saveSegmentsSoon();
    m_host.playback().followReplayAfterEdit();
}

void ViewerEdits::commitPlates(std::vector<PlateTrack> tracks)
{
    m_edit.plateTracks = std::move(tracks);
    emit plateTracksChanged();
    m_platesSave.trigger([this] { m_plateStore.save(m_edit.plateTracks, folder()); });
}

void ViewerEdits::replaceEditNow(const EditState &next)
{
    m_edit.segments = next.segments;
    m_edit.plateTracks = next.plateTracks;
    emit editSegmentsChanged();
    emit plateTracksChanged();
    assignInPoint(next.inPoint);
    assignOutPoint(next.outPoint);
    recomputeDuration();
    // Pending debounced saves are dropped, because the direct writes below cover the same data.
    m_segmentsSave.cancel();
    m_platesSave.cancel();
    m_segmentStore.save(m_edit.segments, folder());
    m_plateStore.save(m_edit.plateTracks, folder());
    // The assign calls above may only have marked In and Out as pending if a hold is on; they are
    // written here either way.
    if (std::exchange(m_inOutSavePending, false))
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, folder());
}

// --- In and Out ---

void ViewerEdits::assignInPoint(const std::optional<MediaTime> &time)
{
    m_edit.inPoint = time;
    emit inPointChanged();
    saveInOut();
}

void ViewerEdits::assignOutPoint(const std::optional<MediaTime> &time)
{
    m_edit.outPoint = time;
    emit outPointChanged();
    saveInOut();
}

void ViewerEdits::saveInOut()
{
    // While held, only the flag is set. Releasing the hold or calling flushSaves() writes the
    // points once.
    if (m_holdInOutSaves)
        m_inOutSavePending = true;
    else
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, folder());
}

void ViewerEdits::holdInOutSaves(bool hold)
{
    m_holdInOutSaves = hold;
    // A release writes only if some setter ran during the hold.
    if (!hold && std::exchange(m_inOutSavePending, false))
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, folder());
}

// --- Undo ---

UndoEntry ViewerEdits::captureEntry(UndoEntry::Kind kind) const
{
    // Copies only the parts that this kind of entry covers. An audio entry takes the mix's current
    // settings.
    UndoEntry e;
    e.kind = kind;
    if (e.hasSegments())
        e.segments = m_edit.segments;
    if (e.hasPlates())
        e.plates = m_edit.plateTracks;
    if (e.hasInOut()) {
        e.inPoint = m_edit.inPoint;
        e.outPoint = m_edit.outPoint;
    }
    if (kind == UndoEntry::Kind::audio)
        e.audio = m_audioMix.settings();
    return e;
}

void ViewerEdits::notifyStacks()
{
    emit undoStackChanged();
    emit redoStackChanged();
    // The stack signals go out every time, but the actions are reinstalled only when either stack
    // turns empty or non-empty. Both flags start true to match the empty stacks at construction.
    const bool undoEmpty = undoStack().empty(), redoEmpty = redoStack().empty();
    const bool turned = undoEmpty != m_undoWasEmpty || redoEmpty != m_redoWasEmpty;
    m_undoWasEmpty = undoEmpty;
    m_redoWasEmpty = redoEmpty;
    if (turned)
        installUndoActions();
}

void ViewerEdits::installUndoActions()
{
    // Without a bound coordinator there is nothing to install; bindUndoCoordinator() installs
    // later.
    if (!m_undoCoordinator)
        return;
    m_undoCoordinator->setCanUndo(!undoStack().empty());
    m_undoCoordinator->setCanRedo(!redoStack().empty());
    // The QPointer makes the installed actions do nothing once these edits are destroyed.
    QPointer<ViewerEdits> self(this);
    m_undoCoordinator->setUndoAction([self] {
        if (self)
            self->undo();
    });
    m_undoCoordinator->setRedoAction([self] {
        if (self)
            self->redo();
    });
}

void ViewerEdits::bindUndoCoordinator(UndoCoordinator &coordinator)
{
    m_undoCoordinator = &coordinator;
    installUndoActions();
}

void ViewerEdits::pushEntry(UndoEntry::Kind kind)
{
    m_history.push(captureEntry(kind));
    notifyStacks();
}

void ViewerEdits::pushUndoSegments(bool withPlates)
{
    // The mix's pending change is pushed first, so it sits below this step and is undone after it.
    m_audioMix.recordUndoIfChanged();
    pushEntry(withPlates ? UndoEntry::Kind::segmentsInOutAndPlates : UndoEntry::Kind::segments);
}

void ViewerEdits::pushSegmentsUndo()
{
    // A drag moves plate keyframes with the cut, so its step holds them too.
    pushUndoSegments(true);
}

void ViewerEdits::pushInOutUndo()
{
    m_audioMix.recordUndoIfChanged();
    pushEntry(UndoEntry::Kind::inOut);
}

void ViewerEdits::recordAudioUndo(const AudioMixSettings &before)
{
    UndoEntry e;
    e.kind = UndoEntry::Kind::audio;
    // The given earlier settings are stored, not the current ones captured by captureEntry.
    e.audio = before;
    m_history.push(std::move(e));
    notifyStacks();
}

void ViewerEdits::clearHistory()
{
    m_history.clear();
    notifyStacks();
}

void ViewerEdits::undo()
{
    applyUndoEntry(true);
}

void ViewerEdits::redo()
{
    applyUndoEntry(false);
}

void ViewerEdits::applyUndoEntry(bool fromUndo)
{
    // Taking from one stack and pushing the current state of the same parts onto the other keeps
    // undo and redo symmetric. For example, undoing a segments entry puts today's segments on the
    // redo stack and then commits the older ones.
    std::optional<UndoEntry> entry = fromUndo ? m_history.takeUndo() : m_history.takeRedo();
    if (!entry)
        return;
    UndoEntry inverse = captureEntry(entry->kind);
    if (fromUndo)
        m_history.appendRedo(std::move(inverse));
    else
        m_history.appendUndo(std::move(inverse));
    if (entry->hasSegments()) {
        commitSegments(entry->segments);
        // Replacing the segments can change which camera covers the playhead, so the active camera
        // is synced to the source time there.
        m_host.playback().syncActiveCamera(m_edit.sourceTime(playhead()));
    }
    if (entry->hasInOut()) {
        assignInPoint(entry->inPoint);
        assignOutPoint(entry->outPoint);
    }
    if (entry->hasPlates())
        commitPlates(entry->plates);
    if (entry->kind == UndoEntry::Kind::audio)
        m_audioMix.apply(entry->audio);
    notifyStacks();
}
