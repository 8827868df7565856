// The user's edits, each as one step: the undo entry of what it replaces, the new state and the
// playhead's picture. The decisions themselves are the pure functions of the edit classes.
#include "viewer/ViewerEdits.h"

#include "viewer/CameraRig.h"
#include "viewer/CutEdits.h"
#include "viewer/PlaybackSession.h"
#include "viewer/RippleDelete.h"
#include "viewer/SegmentEdits.h"
#include "viewer/SpeedEdits.h"
#include "viewer/ViewerAudioMix.h"

#include <algorithm>
#include <cmath>

// No undo entry is pushed here, unlike the user edits below; the segments go straight to
// commitSegments.
void ViewerEdits::setEditSegments(const std::vector<EditSegment> &segments)
{
    commitSegments(segments);
}

void ViewerEdits::setPlateTracks(const std::vector<PlateTrack> &tracks)
{
    commitPlates(tracks);
}

// --- Segment edits ---

void ViewerEdits::resetEdits()
{
    // The step holds the blur tracks too: a reset clears them, and undo brings them back.
    pushUndoSegments(true);
    // Pending saves of the edit being replaced are cancelled, so neither can write it back after
    // its stored files are removed below.
    m_segmentsSave.cancel();
    m_platesSave.cancel();
    // Every segment is replaced by a single open segment on the camera now active.
    m_edit.segments = {SegmentEdits::openSegment(m_host.activeCameraLabel())};
    emit editSegmentsChanged();
    m_segmentStore.remove(folder());
    // The reset edit is the event's edit from now on, saved like any other change: reopened, the
    // event starts on the camera that was active.
    saveSegmentsSoon();
    m_edit.plateTracks.clear();
    emit plateTracksChanged();
    m_plateStore.remove(folder());
    recomputeDuration();
    m_host.updateMinuteBoundaryTLTimes();
    m_host.playback().followReplayAfterEdit();
}

void ViewerEdits::splitAtPlayhead()
{
    pushUndoSegments(false);
    EditState next = m_edit;
    // The split works on a copy; only when SegmentEdits::split reports a change are the new
    // segments committed.
    if (SegmentEdits::split(next, playhead()))
        commitSegments(std::move(next.segments));
}

void ViewerEdits::switchCamera(const QString &label)
{
    // Choosing the camera already shown does not switch anything; it splits at the playhead
    // instead, so a new segment starts there.
    if (label == m_host.activeCameraLabel()) {
        splitAtPlayhead();
        return;
    }
    pushUndoSegments(false);
    EditState next = m_edit;
    // A false result leaves m_edit and the active camera as they were.
    if (!SegmentEdits::switchCamera(next, playhead(), label))
        return;
    commitSegments(std::move(next.segments));
    m_host.setActiveCameraLabel(label);
}

void ViewerEdits::setCamera(const QString &label, const QUuid &segment)
{
    // The segment's position is found before the edit, both to return early on an unknown id and
    // to pick the same segment out of next.
    const auto it = std::find_if(m_edit.segments.begin(), m_edit.segments.end(),
                                 [&](const EditSegment &s) { return s.id == segment; });
    if (it == m_edit.segments.end())
        return;
    pushUndoSegments(false);
    EditState next = m_edit;
    SegmentEdits::setCamera(next, segment, label);
    const EditSegment &changed = next.segments[size_t(it - m_edit.segments.begin())];
    commitSegments(std::move(next.segments));
    // The active camera only changes when the playhead's source time lies in the changed segment,
    // from its start up to but not including its end; an open segment has no end and runs to
    // infinity. E.g. a segment from 10 to 20 s with the playhead at 20 s leaves the active camera
    // alone.
    const double p = EditState::secondsOf(m_edit.sourceTime(playhead()));
    const double end = changed.endTime ? EditState::secondsOf(*changed.endTime) : INFINITY;
    if (p >= EditState::secondsOf(changed.startTime) && p < end)
        m_host.setActiveCameraLabel(label);
}

void ViewerEdits::createDefaultSegmentIfNeeded()
{
    // Only an event with no segments gets one: a single open segment on the default camera, which
    // becomes active too, with no undo entry.
    if (!m_edit.segments.empty())
        return;
    const QString camera = m_host.defaultCameraLabel();
    m_host.setActiveCameraLabel(camera);
    m_edit.segments = {SegmentEdits::openSegment(camera)};
    emit editSegmentsChanged();
    saveSegmentsSoon();
}

void ViewerEdits::insertReplaySegment(const QString &camera, const MediaTime &from, const MediaTime &to,
                                      float speed)
{
    pushUndoSegments(false);
    EditState next = m_edit;
    // The replay goes in at the playhead, taking from..to of the camera at the given speed.
    SegmentEdits::insertReplay(next, playhead(), camera, from, to, speed);
    commitSegments(std::move(next.segments));
    // The playhead now stands on the replay: show its camera at its first frame at once, as a
    // step there would (playing, the clock's next tick enters it).
    PlaybackSession &playback = m_host.playback();
    if (!playback.isPlaying())
        playback.seek(playback.currentTime());
}

void ViewerEdits::deleteSegment(const QUuid &id)
{
    // The last remaining segment cannot be deleted, and an unknown id changes nothing; both return
    // before any undo entry is pushed.
    if (m_edit.segments.size() < 2)
        return;
    if (std::none_of(m_edit.segments.begin(), m_edit.segments.end(),
                     [&](const EditSegment &s) { return s.id == id; }))
        return;
    pushUndoSegments(false);
    EditState next = m_edit;
    SegmentEdits::deleteSegment(next, id);
    commitSegments(std::move(next.segments));
    // After the segments close up, the camera shown follows whichever segment now lies under the
    // playhead.
    m_host.playback().syncActiveCamera(m_edit.sourceTime(playhead()));
}

void ViewerEdits::jumpToPreviousCut()
{
    // The threshold sits 1/600 s before the playhead, so standing on a cut jumps to the one before
    // it, not to itself. E.g. at 12 s with cuts at 5 and 12 s, 12 is not below 11.998, so the seek
    // goes to 5. With no earlier cut nothing happens.
    const MediaTime threshold = playhead() - MediaTime(1, 600);
    const std::vector<MediaTime> cuts = m_edit.cutTimes();
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        if (*it < threshold) {
            m_host.playback().seek(*it);
            return;
        }
    }
}

void ViewerEdits::jumpToNextCut()
{
    // Same margin the other way: the first cut more than 1/600 s after the playhead is taken; none
    // means no seek.
    const MediaTime threshold = playhead() + MediaTime(1, 600);
    for (const MediaTime &c : m_edit.cutTimes()) {
        if (c > threshold) {
            m_host.playback().seek(c);
            return;
        }
    }
}

// --- In, Out and plates ---

void ViewerEdits::setInPoint(const std::optional<MediaTime> &time)
{
    pushEntry(UndoEntry::Kind::inOut);
    assignInPoint(time);
}

void ViewerEdits::setOutPoint(const std::optional<MediaTime> &time)
{
    pushEntry(UndoEntry::Kind::inOut);
    assignOutPoint(time);
}

void ViewerEdits::clearInOut()
{
    // Both points are cleared under a single undo entry.
    pushEntry(UndoEntry::Kind::inOut);
    assignInPoint(std::nullopt);
    assignOutPoint(std::nullopt);
}

void ViewerEdits::deletePlateTrack(const QUuid &id)
{
    // An audio mix change not yet recorded gets its undo entry first, ahead of the plates' entry.
    m_audioMix.recordUndoIfChanged();
    pushEntry(UndoEntry::Kind::plates);
    std::vector<PlateTrack> tracks = m_edit.plateTracks;
    // An id not in the list leaves the tracks as they were, and they are still committed.
    tracks.erase(
        std::remove_if(tracks.begin(), tracks.end(), [&](const PlateTrack &t) { return t.id == id; }),
        tracks.end());
    commitPlates(std::move(tracks));
}

void ViewerEdits::removeAllPlateTracks()
{
    // With no tracks there is nothing to undo, so no entry is pushed.
    if (m_edit.plateTracks.empty())
        return;
    m_audioMix.recordUndoIfChanged();
    pushEntry(UndoEntry::Kind::plates);
    commitPlates({});
}

// --- Ripple delete ---

void ViewerEdits::setRippleDeleteError(const QString &message)
{
    m_rippleDeleteError = message;
    emit rippleDeleteErrorChanged();
}

void ViewerEdits::rippleDelete()
{
    const RippleDelete::Outcome outcome = RippleDelete::compute(m_edit);
    // Nothing to delete returns silently; a refusal only shows its message and leaves the edit
    // untouched.
    if (outcome.kind == RippleDelete::Outcome::Kind::nothing)
        return;
    if (outcome.kind == RippleDelete::Outcome::Kind::refused) {
        setRippleDeleteError(outcome.message);
        return;
    }
    // Every other outcome reads the In point, taken before the edit because the playhead returns
    // there afterwards.
    const double oldIn = EditState::secondsOf(*m_edit.inPoint);
    pushEntry(UndoEntry::Kind::segmentsInOutAndPlates);
    commitSegments(outcome.segments);
    commitPlates(outcome.plateTracks);
    m_host.playback().syncActiveCamera(m_edit.sourceTime(playhead()));
    assignInPoint(std::nullopt);
    assignOutPoint(std::nullopt);
    // The seek is limited to m_duration: e.g. an old In at 40 s with a duration of 30 s seeks to
    // 30 s.
    m_host.playback().seek(EditState::fromSeconds(std::min(oldIn, EditState::secondsOf(m_duration))));
    // Both stores are written directly here rather than on a delay.
    m_segmentStore.save(m_edit.segments, folder());
    m_plateStore.save(m_edit.plateTracks, folder());
}

// --- Cuts ---

void ViewerEdits::moveCut(int index, const MediaTime &to)
{
    EditState next = m_edit;
    if (!CutEdits::moveCut(next, index, to))
        return;
    // Plates are committed only when moving the cut changed them; the segments always are. No undo
    // entry is pushed here.
    if (next.plateTracks != m_edit.plateTracks)
        commitPlates(std::move(next.plateTracks));
    commitSegments(std::move(next.segments));
}

void ViewerEdits::trimTimelineHead(const MediaTime &to)
{
    EditState next = m_edit;
    if (!CutEdits::trimTimelineHead(next, to))
        return;
    commitPlates(std::move(next.plateTracks));
    commitSegments(std::move(next.segments));
}

void ViewerEdits::nudgeCut(int frames)
{
    CutEdits::NudgeContext context;
    context.timelineFrameRate = m_rig.cachedFrameRate();
    // Both lambdas capture this and are only called from within nudgeCut below.
    context.cameraFrameRate = [this](const QString &camera) { return m_rig.frameRate(camera); };
    context.materialLength = [this](const QString &camera) { return m_rig.itemDurationSeconds(camera); };
    // The outcome is worked out from m_edit before any undo entry, so a nudge that cannot happen
    // leaves no step.
    std::optional<CutEdits::NudgeOutcome> outcome = CutEdits::nudgeCut(m_edit, playhead(), frames, context);
    if (!outcome)
        return;
    // The step holds the blur tracks too: a nudge between normal segments moves them.
    pushUndoSegments(true);
    if (outcome->state.plateTracks != m_edit.plateTracks)
        commitPlates(std::move(outcome->state.plateTracks));
    commitSegments(std::move(outcome->state.segments));
    m_host.playback().seek(outcome->seekTo);
}

// --- Speeds ---

void ViewerEdits::setSpeed(float speed, const QUuid &segment)
{
    std::optional<SpeedEdits::Outcome> outcome = SpeedEdits::setSpeed(m_edit, segment, speed, playhead());
    // No outcome means no change and no undo entry; otherwise the playhead may move to
    // outcome->currentTime.
    if (outcome)
        commitSpeeds(std::move(outcome->state), outcome->currentTime);
}

void ViewerEdits::setSpeedForAll(float speed)
{
    // Applied to every segment with the playhead left where it is, and the segments written to the
    // store at once.
    commitSpeeds(SpeedEdits::setSpeedForAll(m_edit, speed, playhead()).state, std::nullopt);
    m_segmentStore.save(m_edit.segments, folder());
}

void ViewerEdits::resetAllSpeeds()
{
    commitSpeeds(SpeedEdits::resetAllSpeeds(m_edit, playhead()).state, std::nullopt);
    m_segmentStore.save(m_edit.segments, folder());
}

void ViewerEdits::commitSpeeds(EditState next, std::optional<MediaTime> newPlayhead)
{
    // One undo entry covers segments, In/Out and plates, since a speed change can move all of
    // them.
    pushEntry(UndoEntry::Kind::segmentsInOutAndPlates);
    if (next.plateTracks != m_edit.plateTracks)
        commitPlates(std::move(next.plateTracks));
    if (newPlayhead)
        m_host.playback().setCurrentTime(*newPlayhead);
    commitSegments(std::move(next.segments));
    // In and Out follow to their new times only when set; an unset point stays unset.
    if (m_edit.inPoint)
        assignInPoint(next.inPoint);
    if (m_edit.outPoint)
        assignOutPoint(next.outPoint);
}
