/*
 * Edits the segment list in place around a playhead or a segment identifier. placeOfPlayhead maps
 * the playhead to a source time and its segment, and says whether that time lies on the segment's
 * edges. split, switchCamera and insertReplay then either act at that edge or cut the segment in
 * two with splitSegmentAt first.
 */
#include "viewer/SegmentEdits.h"

#include <cmath>

namespace
{

constexpr double kTolerance = EditState::kEdgeTolerance;
using edittime::kSameTime;
using edittime::sec;

// Ends segment i at `source` and puts the rest of it, shown from `camera`, right after it.
void splitSegmentAt(EditState &state, int i, const MediaTime &source, const QString &camera)
{
    // The rest gets a fresh identifier and no replay start, while the first part keeps its own.
    // segment.endTime is written before the insert, because the insert may move the vector and
    // leave the reference dangling.
    EditSegment &segment = state.segments[size_t(i)];
    EditSegment rest;
    rest.id = QUuid::createUuid();
    rest.startTime = source;
    rest.endTime = segment.endTime;
    rest.cameraLabel = camera;
    rest.speed = segment.speed;
    segment.endTime = source;
    state.segments.insert(state.segments.begin() + i + 1, rest);
}

// Where a playhead falls in the edit: its source time, the segment there (-1 for none), and
// whether it lies on that segment's start or end (within the edge tolerance) rather than inside.
struct PlayheadPlace {
    MediaTime source;
    int index = -1;
    bool atStart = false;
    bool atEnd = false;
};

PlayheadPlace placeOfPlayhead(const EditState &state, const MediaTime &playhead)
{
    PlayheadPlace at;
    at.source = state.sourceTime(playhead);
    const double p = sec(at.source);
    at.index = state.segmentIndexAtSource(p);
    if (at.index < 0)
        return at;
    const EditSegment &segment = state.segments[size_t(at.index)];
    at.atStart = p <= sec(segment.startTime) + kTolerance;
    // An open segment, one with no end time, is never at its end.
    at.atEnd = segment.endTime && p >= sec(*segment.endTime) - kTolerance;
    return at;
}

} // namespace

EditSegment SegmentEdits::openSegment(const QString &camera)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = MediaTime(0, 600);
    s.cameraLabel = camera;
    return s;
}

bool SegmentEdits::split(EditState &state, const MediaTime &playhead)
{
    const PlayheadPlace at = placeOfPlayhead(state, playhead);
    // Splitting on an edge would leave a piece shorter than the tolerance, so nothing changes.
    if (at.index < 0 || at.atStart || at.atEnd)
        return false;
    splitSegmentAt(state, at.index, at.source, state.segments[size_t(at.index)].cameraLabel);
    return true;
}

bool SegmentEdits::switchCamera(EditState &state, const MediaTime &playhead, const QString &camera)
{
    const PlayheadPlace at = placeOfPlayhead(state, playhead);
    if (at.index < 0)
        return false;
    // At the start, the whole segment changes camera. Anywhere later, only the part from the
    // playhead on is split off onto the new camera.
    if (at.atStart)
        state.segments[size_t(at.index)].cameraLabel = camera;
    else
        splitSegmentAt(state, at.index, at.source, camera);
    return true;
}

bool SegmentEdits::setCamera(EditState &state, const QUuid &id, const QString &camera)
{
    for (EditSegment &s : state.segments) {
        if (s.id == id) {
            s.cameraLabel = camera;
            return true;
        }
    }
    return false;
}

void SegmentEdits::insertReplay(EditState &state, const MediaTime &playhead, const QString &camera,
                                const MediaTime &from, const MediaTime &to, float speed)
{
    EditSegment replay;
    replay.id = QUuid::createUuid();
    replay.startTime = from;
    replay.endTime = to;
    replay.cameraLabel = camera;
    replay.speed = speed;
    // Setting replaySourceStart is what makes this segment a replay for playback and the other
    // edits.
    replay.replaySourceStart = from;

    const PlayheadPlace at = placeOfPlayhead(state, playhead);
    const int i = at.index;
    if (i < 0) {
        state.segments.push_back(replay);
        return;
    }
    if (at.atStart) {
        state.segments.insert(state.segments.begin() + i, replay);
        return;
    }
    // Inside a segment, the split puts the replay between its two halves. At its end, the replay
    // simply follows it.
    if (!at.atEnd)
        splitSegmentAt(state, i, at.source, state.segments[size_t(i)].cameraLabel);
    state.segments.insert(state.segments.begin() + i + 1, replay);
}

bool SegmentEdits::deleteSegment(EditState &state, const QUuid &id)
{
    // The list never becomes empty.
    if (state.segments.size() < 2)
        return false;
    size_t i = 0;
    while (i < state.segments.size() && state.segments[i].id != id)
        ++i;
    if (i == state.segments.size())
        return false;
    const EditSegment removed = state.segments[i];
    state.segments.erase(state.segments.begin() + long(i));
    // A replay shows footage again, so removing it leaves no source range for a neighbour to take.
    if (removed.replaySourceStart)
        return true;

    const double removedStart = sec(removed.startTime);
    const double removedEnd = state.endSeconds(removed);
    // Walks back past replays to the nearest normal segment. If it ends where the removed one
    // started, it takes over the removed end, which may be open. For example, [0,10) A, [10,20) B,
    // [20,30) A: deleting B gives [0,20) A. If it ends elsewhere, the loop stops, and only the
    // following neighbour is tried.
    for (size_t k = i; k-- > 0;) {
        EditSegment &before = state.segments[k];
        if (before.replaySourceStart)
            continue;
        if (std::abs(state.endSeconds(before) - removedStart) <= kSameTime) {
            before.endTime = removed.endTime;
            return true;
        }
        break;
    }
    // Likewise, the next normal segment moves its start back when it began where the removed one
    // ended.
    for (size_t k = i; k < state.segments.size(); ++k) {
        EditSegment &after = state.segments[k];
        if (after.replaySourceStart)
            continue;
        if (std::abs(sec(after.startTime) - removedEnd) <= kSameTime)
            after.startTime = removed.startTime;
        break;
    }
    return true;
}
