// Every edit as one step: the undo entry of what it replaces, the new state, the duration and
// the notifications. The decisions themselves are the pure functions of the edit classes.
#include "viewer/ViewerViewModel.h"

#include "model/UndoCoordinator.h"
#include "viewer/CutEdits.h"
#include "viewer/RippleDelete.h"
#include "viewer/SegmentEdits.h"
#include "viewer/SpeedEdits.h"
#include "viewer/TrashRemap.h"

#include <algorithm>

// Segments are stored first, since the duration and the minute boundaries on the timeline are
// worked out from them. The save is deferred and reads the segments when it fires, not when it is
// triggered. No undo step is pushed here, so callers push one before they commit.
void ViewerViewModel::commitSegments(std::vector<EditSegment> segments)
{
    m_edit.segments = std::move(segments);
    recomputeDuration();
    updateMinuteBoundaryTLTimes();
    emit editSegmentsChanged();
    m_segmentsSave.trigger([this] { m_segmentStore.save(m_edit.segments, m_folder); });
    m_playback->followReplayAfterEdit();
}

// Unlike segments, plates do not change the duration, so only the notice and the deferred save
// follow.
void ViewerViewModel::commitPlates(std::vector<PlateTrack> tracks)
{
    m_edit.plateTracks = std::move(tracks);
    emit plateTracksChanged();
    m_platesSave.trigger([this] { m_plateStore.save(m_edit.plateTracks, m_folder); });
}

// Public setters replace the state without an undo step.
void ViewerViewModel::setEditSegments(const std::vector<EditSegment> &segments)
{
    commitSegments(segments);
}

void ViewerViewModel::setPlateTracks(const std::vector<PlateTrack> &tracks)
{
    commitPlates(tracks);
}

// --- Undo ---

UndoEntry ViewerViewModel::captureEntry(UndoEntry::Kind kind) const
{
    // Only the parts the kind covers are copied, so undoing an in/out step leaves segments and
    // plates untouched; the audio mix is copied only for the audio kind.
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
        e.audio = audioSettings();
    return e;
}

void ViewerViewModel::notifyStacks()
{
    emit undoStackChanged();
    emit redoStackChanged();
    const bool undoEmpty = undoStack().empty(), redoEmpty = redoStack().empty();
    // The coordinator's actions are installed again only when a stack turns empty or stops being
    // empty: an undo stack going from none to one entry does this, one going from one to two does
    // not.
    const bool turned = undoEmpty != m_undoWasEmpty || redoEmpty != m_redoWasEmpty;
    m_undoWasEmpty = undoEmpty;
    m_redoWasEmpty = redoEmpty;
    if (turned)
        installUndoActions();
}

void ViewerViewModel::installUndoActions()
{
    // Before a coordinator is bound there is nothing to update.
    if (!m_undoCoordinator)
        return;
    m_undoCoordinator->setCanUndo(canUndo());
    m_undoCoordinator->setCanRedo(canRedo());
    // The actions hold a guarded pointer, so once the model is destroyed they do nothing.
    QPointer<ViewerViewModel> self(this);
    m_undoCoordinator->setUndoAction([self] {
        if (self)
            self->undo();
    });
    m_undoCoordinator->setRedoAction([self] {
        if (self)
            self->redo();
    });
}

void ViewerViewModel::bindUndoCoordinator(UndoCoordinator &coordinator)
{
    m_undoCoordinator = &coordinator;
    // The coordinator gets the present undo and redo state at once, not at the next stack change.
    installUndoActions();
}

void ViewerViewModel::pushEntry(UndoEntry::Kind kind)
{
    m_history.push(captureEntry(kind));
    notifyStacks();
}

void ViewerViewModel::pushUndoSegments(bool withPlates)
{
    // The mix gets the chance to record its own step, if it has changed, before the segment step
    // is pushed.
    m_audioMix->recordUndoIfChanged();
    pushEntry(withPlates ? UndoEntry::Kind::segmentsInOutAndPlates : UndoEntry::Kind::segments);
}

void ViewerViewModel::pushSegmentsUndo()
{
    // A drag moves plate keyframes with the cut, so its step holds them too.
    pushUndoSegments(true);
}

void ViewerViewModel::pushInOutUndo()
{
    m_audioMix->recordUndoIfChanged();
    pushEntry(UndoEntry::Kind::inOut);
}

void ViewerViewModel::undo()
{
    applyUndoEntry(true);
}

void ViewerViewModel::redo()
{
    applyUndoEntry(false);
}

void ViewerViewModel::applyUndoEntry(bool fromUndo)
{
    // With an empty stack nothing changes.
    std::optional<UndoEntry> entry = fromUndo ? m_history.takeUndo() : m_history.takeRedo();
    if (!entry)
        return;
    // The state the entry will replace is captured under the same kind and put on the opposite
    // stack, so the step can be reversed again.
    UndoEntry inverse = captureEntry(entry->kind);
    if (fromUndo)
        m_history.appendRedo(std::move(inverse));
    else
        m_history.appendUndo(std::move(inverse));
    if (entry->hasSegments()) {
        commitSegments(entry->segments);
        // The restored segments may put another camera under the playhead, so the active camera is
        // synced to the new source time.
        m_playback->syncActiveCamera(sourceTime(currentTime()));
    }
    if (entry->hasInOut()) {
        assignInPoint(entry->inPoint);
        assignOutPoint(entry->outPoint);
    }
    if (entry->hasPlates())
        commitPlates(entry->plates);
    if (entry->kind == UndoEntry::Kind::audio)
        m_audioMix->apply(entry->audio);
    notifyStacks();
}

// --- Segment edits ---

void ViewerViewModel::resetEdits()
{
    // The step holds the blur tracks too: a reset clears them, and undo brings them back.
    pushUndoSegments(true);
    // Pending saves of the old segments and plates are dropped so that they cannot write after the
    // stores are cleared.
    m_segmentsSave.cancel();
    m_platesSave.cancel();
    // One open segment on the active camera remains.
    m_edit.segments = {SegmentEdits::openSegment(m_activeCameraLabel)};
    emit editSegmentsChanged();
    m_segmentStore.remove(m_folder);
    // The reset edit is the event's edit from now on, saved like any other change: reopened, the
    // event starts on the camera that was active.
    m_segmentsSave.trigger([this] { m_segmentStore.save(m_edit.segments, m_folder); });
    m_edit.plateTracks.clear();
    emit plateTracksChanged();
    m_plateStore.remove(m_folder);
    recomputeDuration();
    updateMinuteBoundaryTLTimes();
    m_playback->followReplayAfterEdit();
}

void ViewerViewModel::splitAtPlayhead()
{
    pushUndoSegments(false);
    EditState next = m_edit;
    if (SegmentEdits::split(next, currentTime()))
        commitSegments(std::move(next.segments));
}

void ViewerViewModel::switchCamera(const QString &label)
{
    // Choosing the camera that is already active splits at the playhead instead.
    if (label == m_activeCameraLabel) {
        splitAtPlayhead();
        return;
    }
    pushUndoSegments(false);
    EditState next = m_edit;
    if (!SegmentEdits::switchCamera(next, currentTime(), label))
        return;
    commitSegments(std::move(next.segments));
    // The active camera changes only once the switch has been committed; if the switch is refused,
    // the label stays as it was.
    setActiveCameraLabel(label);
}

void ViewerViewModel::setCamera(const QString &label, const QUuid &segment)
{
    const auto it = std::find_if(m_edit.segments.begin(), m_edit.segments.end(),
                                 [&](const EditSegment &s) { return s.id == segment; });
    // An unknown segment ID changes nothing and pushes no step.
    if (it == m_edit.segments.end())
        return;
    pushUndoSegments(false);
    EditState next = m_edit;
    SegmentEdits::setCamera(next, segment, label);
    // The reference stays on the changed segment after the move, because moving the vector hands
    // on its buffer and not its elements.
    const EditSegment &changed = next.segments[size_t(it - m_edit.segments.begin())];
    commitSegments(std::move(next.segments));
    const double p = EditState::secondsOf(sourceTime(currentTime()));
    const double end = changed.endTime ? EditState::secondsOf(*changed.endTime) : INFINITY;
    // The active camera follows only when the playhead's source time falls inside the segment,
    // start included and end excluded; a segment without an end runs on without limit. With a
    // segment from 10 to 20 s, a playhead at 20 s leaves the camera as it is.
    if (p >= EditState::secondsOf(changed.startTime) && p < end)
        setActiveCameraLabel(label);
}

void ViewerViewModel::createDefaultSegmentIfNeeded()
{
    // Runs only on an empty edit. It pushes no undo step, so the first segment is never undone.
    if (!m_edit.segments.empty())
        return;
    const QString camera = defaultCameraLabel();
    setActiveCameraLabel(camera);
    m_edit.segments = {SegmentEdits::openSegment(camera)};
    emit editSegmentsChanged();
    m_segmentsSave.trigger([this] { m_segmentStore.save(m_edit.segments, m_folder); });
}

void ViewerViewModel::insertReplaySegment(const QString &camera, const MediaTime &from, const MediaTime &to,
                                          float speed)
{
    pushUndoSegments(false);
    EditState next = m_edit;
    SegmentEdits::insertReplay(next, currentTime(), camera, from, to, speed);
    commitSegments(std::move(next.segments));
    // The playhead now stands on the replay: show its camera at its first frame at once, as a
    // step there would (playing, the clock's next tick enters it).
    if (!isPlaying())
        seek(currentTime());
}

void ViewerViewModel::deleteSegment(const QUuid &id)
{
    // The last remaining segment cannot be deleted, and an ID that matches no segment changes
    // nothing; neither case pushes a step.
    if (m_edit.segments.size() < 2)
        return;
    if (std::none_of(m_edit.segments.begin(), m_edit.segments.end(),
                     [&](const EditSegment &s) { return s.id == id; }))
        return;
    pushUndoSegments(false);
    EditState next = m_edit;
    SegmentEdits::deleteSegment(next, id);
    commitSegments(std::move(next.segments));
    m_playback->syncActiveCamera(sourceTime(currentTime()));
}

void ViewerViewModel::jumpToPreviousCut()
{
    // The margin of 1/600 s skips a cut at the playhead itself: at 12.0 s with a cut at 12.0 s,
    // walking from the back finds the first cut below 11.998 s. With no such cut the playhead
    // stays.
    const MediaTime threshold = currentTime() - MediaTime(1, 600);
    const std::vector<MediaTime> cuts = cutTimes();
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        if (*it < threshold) {
            seek(*it);
            return;
        }
    }
}

void ViewerViewModel::jumpToNextCut()
{
    // The same margin ahead: a cut at the playhead is skipped, and with no later cut the playhead
    // stays.
    const MediaTime threshold = currentTime() + MediaTime(1, 600);
    for (const MediaTime &c : cutTimes()) {
        if (c > threshold) {
            seek(c);
            return;
        }
    }
}

// --- In, Out and plates ---

void ViewerViewModel::setInPoint(const std::optional<MediaTime> &time)
{
    // Both points go into the step before one changes, so undo brings back the pair.
    pushEntry(UndoEntry::Kind::inOut);
    assignInPoint(time);
}

void ViewerViewModel::setOutPoint(const std::optional<MediaTime> &time)
{
    pushEntry(UndoEntry::Kind::inOut);
    assignOutPoint(time);
}

void ViewerViewModel::clearInOut()
{
    pushEntry(UndoEntry::Kind::inOut);
    assignInPoint(std::nullopt);
    assignOutPoint(std::nullopt);
}

void ViewerViewModel::deletePlateTrack(const QUuid &id)
{
    m_audioMix->recordUndoIfChanged();
    pushEntry(UndoEntry::Kind::plates);
    std::vector<PlateTrack> tracks = m_edit.plateTracks;
    tracks.erase(
        std::remove_if(tracks.begin(), tracks.end(), [&](const PlateTrack &t) { return t.id == id; }),
        tracks.end());
    commitPlates(std::move(tracks));
}

void ViewerViewModel::removeAllPlateTracks()
{
    // With no plates there is nothing to remove and no step to push.
    if (m_edit.plateTracks.empty())
        return;
    m_audioMix->recordUndoIfChanged();
    pushEntry(UndoEntry::Kind::plates);
    commitPlates({});
}

// --- Ripple delete ---

void ViewerViewModel::setRippleDeleteError(const QString &message)
{
    m_rippleDeleteError = message;
    emit rippleDeleteErrorChanged();
}

void ViewerViewModel::rippleDelete()
{
    const RippleDelete::Outcome outcome = RippleDelete::compute(m_edit);
    if (outcome.kind == RippleDelete::Outcome::Kind::nothing)
        return;
    // A refused delete only shows its message; the edit and the history stay as they were.
    if (outcome.kind == RippleDelete::Outcome::Kind::refused) {
        setRippleDeleteError(outcome.message);
        return;
    }
    // The In point is read before the points are cleared. The playhead then goes there, held to
    // the new duration: an In at 30 s with a new duration of 25 s seeks to 25 s.
    const double oldIn = EditState::secondsOf(*m_edit.inPoint);
    pushEntry(UndoEntry::Kind::segmentsInOutAndPlates);
    commitSegments(outcome.segments);
    commitPlates(outcome.plateTracks);
    m_playback->syncActiveCamera(sourceTime(currentTime()));
    assignInPoint(std::nullopt);
    assignOutPoint(std::nullopt);
    seek(EditState::fromSeconds(std::min(oldIn, EditState::secondsOf(m_duration))));
    // Both are saved at once as well as through the deferred saves that the commits trigger.
    m_segmentStore.save(m_edit.segments, m_folder);
    m_plateStore.save(m_edit.plateTracks, m_folder);
}

// --- Cuts ---

void ViewerViewModel::moveCut(int index, const MediaTime &to)
{
    // No undo step is pushed here. Plates are committed only if the move changed them, and before
    // the segments.
    EditState next = m_edit;
    if (!CutEdits::moveCut(next, index, to))
        return;
    if (next.plateTracks != m_edit.plateTracks)
        commitPlates(std::move(next.plateTracks));
    commitSegments(std::move(next.segments));
}

void ViewerViewModel::trimTimelineHead(const MediaTime &to)
{
    EditState next = m_edit;
    if (!CutEdits::trimTimelineHead(next, to))
        return;
    // Unlike moveCut, the plates are committed even when the trim left them equal.
    commitPlates(std::move(next.plateTracks));
    commitSegments(std::move(next.segments));
}

void ViewerViewModel::nudgeCut(int frames)
{
    CutEdits::NudgeContext context;
    // The nudge gets frame rates and material lengths from the rig through these hooks, and its
    // decision stays outside the model.
    context.timelineFrameRate = m_rig->cachedFrameRate();
    context.cameraFrameRate = [this](const QString &camera) { return m_rig->frameRate(camera); };
    context.materialLength = [this](const QString &camera) { return m_rig->itemDurationSeconds(camera); };
    std::optional<CutEdits::NudgeOutcome> outcome =
        CutEdits::nudgeCut(m_edit, currentTime(), frames, context);
    // A nudge that cannot happen pushes no step.
    if (!outcome)
        return;
    // The step holds the blur tracks too: a nudge between normal segments moves them.
    pushUndoSegments(true);
    if (outcome->state.plateTracks != m_edit.plateTracks)
        commitPlates(std::move(outcome->state.plateTracks));
    commitSegments(std::move(outcome->state.segments));
    seek(outcome->seekTo);
}

// --- Speeds ---

void ViewerViewModel::setSpeed(float speed, const QUuid &segment)
{
    std::optional<SpeedEdits::Outcome> outcome = SpeedEdits::setSpeed(m_edit, segment, speed, currentTime());
    if (outcome)
        commitSpeeds(std::move(outcome->state), outcome->currentTime);
}

void ViewerViewModel::setSpeedForAll(float speed)
{
    // The segments are also saved at once, on top of the deferred save.
    commitSpeeds(SpeedEdits::setSpeedForAll(m_edit, speed, currentTime()).state, std::nullopt);
    m_segmentStore.save(m_edit.segments, m_folder);
}

void ViewerViewModel::resetAllSpeeds()
{
    commitSpeeds(SpeedEdits::resetAllSpeeds(m_edit, currentTime()).state, std::nullopt);
    m_segmentStore.save(m_edit.segments, m_folder);
}

void ViewerViewModel::commitSpeeds(EditState next, std::optional<MediaTime> playhead)
{
    pushEntry(UndoEntry::Kind::segmentsInOutAndPlates);
    if (next.plateTracks != m_edit.plateTracks)
        commitPlates(std::move(next.plateTracks));
    // The playhead is set before the segments are committed, so the work that follows the commit
    // already sees the new time.
    if (playhead)
        m_playback->setCurrentTime(*playhead);
    commitSegments(std::move(next.segments));
    // A point that was set follows the new state; an unset one stays unset.
    if (m_edit.inPoint)
        assignInPoint(next.inPoint);
    if (m_edit.outPoint)
        assignOutPoint(next.outPoint);
}

// --- Minute trash ---

void ViewerViewModel::remapEditsAfterTrash(const QSet<QString> &trashedKeys, const QStringList &minuteKeys,
                                           const MinuteDurations &durations)
{
    // No undo step is pushed. In and Out are moved only if they are set, and the plates are
    // committed after the segments.
    const TrashRemap remap(trashedKeys, minuteKeys, durations);
    const EditState next = remap.remap(m_edit, m_activeCameraLabel);
    commitSegments(next.segments);
    if (m_edit.inPoint)
        assignInPoint(next.inPoint);
    if (m_edit.outPoint)
        assignOutPoint(next.outPoint);
    commitPlates(next.plateTracks);
}

void ViewerViewModel::remapEditsAfterRecovery(const QSet<QString> &insertedKeys,
                                              const QStringList &minuteKeys, const MinuteDurations &durations)
{
    // The same remap as after a trash, but built for minutes that come back.
    const TrashRemap remap = TrashRemap::reinsertion(insertedKeys, minuteKeys, durations);
    const EditState next = remap.remap(m_edit, m_activeCameraLabel);
    commitSegments(next.segments);
    if (m_edit.inPoint)
        assignInPoint(next.inPoint);
    if (m_edit.outPoint)
        assignOutPoint(next.outPoint);
    commitPlates(next.plateTracks);
}

void ViewerViewModel::assignInPoint(const std::optional<MediaTime> &time)
{
    // Assigning pushes no undo step; the save goes through saveInOut, which may hold it back.
    m_edit.inPoint = time;
    emit inPointChanged();
    saveInOut();
}

void ViewerViewModel::assignOutPoint(const std::optional<MediaTime> &time)
{
    m_edit.outPoint = time;
    emit outPointChanged();
    saveInOut();
}

void ViewerViewModel::saveInOut()
{
    // While saves are held, a change only marks one as pending.
    if (m_holdInOutSaves)
        m_inOutSavePending = true;
    else
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, m_folder);
}

void ViewerViewModel::holdInOutSaves(bool hold)
{
    m_holdInOutSaves = hold;
    // Releasing the hold writes once if anything is pending, and std::exchange clears the mark:
    // many moves of the In point while held lead to one save.
    if (!hold && std::exchange(m_inOutSavePending, false))
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, m_folder);
}
