/*
 * Implements the video-track drag as a small state machine held in TimelineViewState. changed()
 * runs firstEvent once, while isDragging is false, and firstEvent sets exactly one mode:
 * draggingInOut, draggingCutIdx, the slipSegment/slipAnchorStart pair or rangeDragStartTime. Later
 * calls dispatch on whichever is set, checked in that order. A cut drag goes to replayHead,
 * replayTail or plainCut depending on which side of the cut holds a replay segment. Every edit
 * copies c.in.segments, changes the copy and hands it back through writeSegments, leaving the
 * inputs untouched.
 */
#include "ui/timeline/MainTrackDrag.h"

#include "ui/timeline/TimelineRuler.h"
#include "ui/timeline/VideoTrackLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace maintrackdrag
{
namespace
{

using timelinetime::at600;
using timelinetime::seconds;

// Unlike std::clamp this has no precondition lo <= hi: the lower bound is tested first, so an
// inverted pair returns lo for t below lo and hi otherwise.
MediaTime clampTime(const MediaTime &t, const MediaTime &lo, const MediaTime &hi)
{
    if (t < lo)
        return lo;
    if (t > hi)
        return hi;
    return t;
}

// Seconds the camera's player item lasts, or infinity when the callback is absent, answers none or
// gives a non-finite value, so a caller's std::min keeps its own value.
double mainDragItemLimit(const TimelineGestureContext &c, const QString &camera)
{
    if (c.cb.playerItemDuration)
        if (const auto d = c.cb.playerItemDuration(camera); d && std::isfinite(*d))
            return *d;
    return std::numeric_limits<double>::infinity();
}

// Chooses the mode from the press x. Before choosing, it clears the skim time and tells the owner
// through onSkim(nullopt).
void firstEvent(const TimelineGestureContext &c, const Pointer &p, double W)
{
    TimelineViewState &st = c.state;
    const TimelineMapping m = c.mapping();
    const double s = p.start.x();
    st.skimTime.reset();
    if (c.cb.onSkim)
        c.cb.onSkim(std::nullopt);

    // best is the distance of the edge grabbed so far; infinity means none yet.
    double best = std::numeric_limits<double>::infinity();
    std::optional<InOutEdge> edge;
    // Only an edge drawn inside the window is grabbed.
    if (c.in.exportInPoint && videotrack::shownOnTrack(m, seconds(*c.in.exportInPoint))) {
        const double d = std::fabs(s - m.xPosition(*c.in.exportInPoint, W));
        if (d < 14) {
            edge = InOutEdge::inPoint;
            best = d;
        }
    }
    if (c.in.exportOutPoint && videotrack::shownOnTrack(m, seconds(*c.in.exportOutPoint))) {
        const double d = std::fabs(s - m.xPosition(*c.in.exportOutPoint, W));
        // Out is taken only when it is more than 1e-9 nearer than In, e.g. In at 6 points and Out
        // at 3 picks Out.
        if (d < 14 && d < best - 1e-9) { // at equal distance In wins
            edge = InOutEdge::outPoint;
            best = d;
        }
    }
    if (edge) {
        // A strictly nearer cut (inside what is shown) takes the press from the edge.
        const std::vector<EditSegment> &segments = c.in.segments;
        // Cuts are the starts of segments from index 1 on, because segment 0 starts the track. The
        // loop stops as soon as the edge is dropped.
        for (size_t i = 1; i < segments.size() && edge; ++i) {
            const double start = m.timelineRange(i).first;
            // Unzoomed, every cut is considered.
            if (m.zoomed() && (start < m.shownStart() || start > m.shownEnd()))
                continue;
            if (std::fabs(s - m.xPosition(start, W)) < best - 1e-9)
                edge.reset();
        }
    }
    if (edge) {
        st.draggingInOut = edge;
    } else {
        // Option on a segment that has replaySourceStart starts a slip, anchored at that source
        // start, which slip() offsets by the pointer's travel.
        bool slipping = false;
        if (p.optionHeld) {
            const auto i = m.segmentIndex(s, W);
            if (i && c.in.segments[size_t(*i)].replaySourceStart) {
                if (c.cb.onTrimBegin)
                    c.cb.onTrimBegin();
                st.slipSegment = *i;
                st.slipAnchorStart = c.in.segments[size_t(*i)].replaySourceStart;
                c.writeSlippingSegmentIdx(*i);
                slipping = true;
            }
        }
        if (!slipping) {
            // The anchor is the source start of the segment after the cut; plainCut reports its
            // frame delta from it.
            if (const auto cut = m.cutIndex(s, W, 10)) {
                const double anchor = seconds(c.in.segments[size_t(*cut)].startTime);
                if (c.cb.onTrimBegin)
                    c.cb.onTrimBegin();
                st.draggingCutIdx = *cut;
                st.cutDragAnchorSrcSec = anchor;
            } else {
                // Anywhere else the press records a track time, with x clamped to the track, as
                // the fixed end of a possible range.
                st.rangeDragStartTime = m.trackTime(std::clamp(s, 0.0, W), W);
            }
        }
    }
    // Set last, so later events skip firstEvent; ended() clears it.
    st.isDragging = true;
}

// The source time under the pointer is clamped between the start of the segment before the cut and
// the end of the segment after it (the source duration when that one is open-ended). Neither side
// can therefore be trimmed past its other end.
void plainCut(const TimelineGestureContext &c, int cut, const MediaTime &t)
{
    const TimelineMapping m = c.mapping();
    const std::vector<EditSegment> &segments = c.in.segments;
    const MediaTime lo = segments[size_t(cut) - 1].startTime;
    const MediaTime hi = segments[size_t(cut)].endTime.value_or(c.in.sourceDuration);
    const MediaTime src = clampTime(m.segmentSourceTime(t), lo, hi);
    const std::optional<double> anchor = c.state.cutDragAnchorSrcSec;
    if (c.cb.onTrimBoundary)
        c.cb.onTrimBoundary(cut, src);
    c.writeTrimmingCutIndex(cut);
    // The delta is whole frames from the press's source start, e.g. anchor 10.0 s and src 10.1 s
    // at a whole rate of 30 gives 3.
    if (anchor) {
        const int n = timelinetime::wholeFrameRate(c.in.frameRate);
        c.writeTrimFrameDelta(int(std::round((seconds(src) - *anchor) * n)));
    }
}

// Drags the cut in front of a replay segment (index cut). The replay's source start and the head
// segment's end each move by the pointer's timeline travel times their own speed.
void replayHead(const TimelineGestureContext &c, int cut, const MediaTime &t)
{
    TimelineViewState &st = c.state;
    std::vector<EditSegment> segments = c.in.segments;
    const size_t ci = size_t(cut);
    // Anchors are read once, on the first call, and reset in ended(). Each event therefore
    // measures from the press, not from the last event's written segments.
    if (!st.replayDragAnchor) {
        st.replayDragAnchor = segments[ci].replaySourceStart;
        st.replayDragAnchorTlStart = c.mapping().timelineRange(ci).first;
        st.replayDragAnchorHeadEnd = segments[ci - 1].endTime;
    }
    // With an open-ended head there is no end to move; only the trimming cut index is written.
    if (!st.replayDragAnchorHeadEnd) {
        c.writeTrimmingCutIndex(cut);
        return;
    }
    // d is the timeline travel since the press, e.g. anchor 20 s, speed 0.5 and d = 2 gives newSrc
    // 21; it is never below 0.
    const double d = seconds(t) - st.replayDragAnchorTlStart.value_or(0);
    const double newSrc =
        std::max(seconds(st.replayDragAnchor.value_or(MediaTime::zero())) + d * segments[ci].speed, 0.0);
    const double replayEnd = segments[ci].endTime ? seconds(*segments[ci].endTime) : 0;
    // A start within a frame of the replay's end rejects the event without writing segments.
    if (newSrc >= replayEnd - frameDuration(c.in, segments[ci].cameraLabel)) {
        c.writeTrimmingCutIndex(cut);
        return;
    }
    // startTime and replaySourceStart are kept equal for a replay.
    segments[ci].startTime = at600(newSrc);
    segments[ci].replaySourceStart = at600(newSrc);
    double newHeadEnd = seconds(*st.replayDragAnchorHeadEnd) + d * segments[ci - 1].speed;
    const bool followerMoves = ci + 1 < segments.size() && !segments[ci + 1].replaySourceStart;
    if (followerMoves) {
        // The segment after the replay starts where the one before it ends: it keeps at least a
        // frame, so that start never passes its end.
        const EditSegment &next = segments[ci + 1];
        const double nextEnd = timelinetime::segmentEndSeconds(next, c.in.sourceDuration);
        newHeadEnd = std::min(newHeadEnd, nextEnd - frameDuration(c.in, next.cameraLabel));
    }
    const EditSegment &head = segments[ci - 1];
    // The head must keep more than a frame. If it would not, its end and the follower's start stay
    // as they were, but the replay's new start is still written.
    if (!(seconds(head.startTime) + frameDuration(c.in, head.cameraLabel) > newHeadEnd)) {
        segments[ci - 1].endTime = at600(newHeadEnd);
        if (followerMoves)
            segments[ci + 1].startTime = at600(newHeadEnd);
    }
    const EditSegment replay = segments[ci];
    c.writeSegments(segments);
    if (c.cb.onSegmentTrimming)
        c.cb.onSegmentTrimming(replay, at600(newSrc));
    // Every path, the rejecting ones included, ends by writing the trimming cut index.
    c.writeTrimmingCutIndex(cut);
}

// Drags the cut after a replay (index cut - 1), which needs no anchor because the replay's start
// stays. E.g. source start 30 s, speed 2 and the pointer 3 s past the replay's timeline start
// gives end 36 s, capped at the item's length.
void replayTail(const TimelineGestureContext &c, int cut, const MediaTime &t)
{
    std::vector<EditSegment> segments = c.in.segments;
    const size_t ri = size_t(cut) - 1;
    const double d = seconds(t) - c.mapping().timelineRange(ri).first;
    const double rs = segments[ri].replaySourceStart ? seconds(*segments[ri].replaySourceStart) : 0;
    const double limit = mainDragItemLimit(c, segments[ri].cameraLabel);
    const double newEnd = std::min(limit, rs + d * segments[ri].speed);
    // An end within a frame of the source start rejects the event.
    if (rs + frameDuration(c.in, segments[ri].cameraLabel) >= newEnd) {
        c.writeTrimmingCutIndex(cut);
        return;
    }
    segments[ri].endTime = at600(newEnd);
    const EditSegment replay = segments[ri];
    c.writeSegments(segments);
    if (c.cb.onSegmentTrimming)
        c.cb.onSegmentTrimming(replay, at600(newEnd));
    c.writeTrimmingCutIndex(cut);
}

// Shifts a replay's source window by the pointer's travel while keeping its length, writing
// startTime, replaySourceStart and endTime together.
void slip(const TimelineGestureContext &c, const Pointer &p, double W)
{
    TimelineViewState &st = c.state;
    const size_t i = size_t(*st.slipSegment);
    // The segment list may have shrunk since the press; the event is then ignored.
    if (i >= c.in.segments.size())
        return;
    std::vector<EditSegment> segments = c.in.segments;
    const TimelineMapping m = c.mapping();
    const double dx = p.location.x() - p.start.x();
    // Seconds per point come from the shown window when zoomed, else the whole duration. E.g. 60 s
    // over 600 points, speed 1 and dx 50 gives delta 5 s.
    const double span = m.zoomed() ? seconds(st.window.end) - seconds(st.window.start) : m.durationSeconds();
    const double secondsPerPoint = std::max(span, 0.001) / std::max(W, 1.0);
    EditSegment &seg = segments[i];
    const double delta = dx * secondsPerPoint * seg.speed;
    const double segLen = (seg.endTime ? seconds(*seg.endTime) : 0) -
                          (seg.replaySourceStart ? seconds(*seg.replaySourceStart) : 0);
    double newStart = seconds(*st.slipAnchorStart) + delta;
    const double limit = mainDragItemLimit(c, seg.cameraLabel);
    // Capped so the end stays inside the item's length, then floored at 0; the floor wins when
    // segLen exceeds the limit.
    if (std::isfinite(limit))
        newStart = std::min(newStart, std::max(limit - segLen, 0.0));
    newStart = std::max(newStart, 0.0);
    seg.startTime = at600(newStart);
    seg.replaySourceStart = at600(newStart);
    seg.endTime = at600(newStart + segLen);
    const EditSegment slipped = seg;
    c.writeSegments(segments);
    if (c.cb.onSegmentTrimming)
        c.cb.onSegmentTrimming(slipped, at600(newStart));
    // The tooltip sits mid-segment on the timeline and shows the source shift.
    const auto [tlStart, len] = m.timelineRange(i);
    st.dragTooltipTime = at600(tlStart + 0.5 * len);
    st.slipTooltipLabel = timelineruler::slipLabel(delta);
}

} // namespace

// Looks the camera up in cameraFrameRates and falls back to in.frameRate, e.g. a camera at 25
// gives 0.04 s.
double frameDuration(const TimelineInputs &in, const QString &camera)
{
    const auto it = in.cameraFrameRates.constFind(camera);
    const float rate = it != in.cameraFrameRates.constEnd() ? *it : in.frameRate;
    return 1.0 / timelinetime::wholeFrameRate(rate);
}

// Runs firstEvent on the first call, then applies the chosen mode at x clamped to [0, W].
void changed(const TimelineGestureContext &c, const Pointer &p, double W)
{
    TimelineViewState &st = c.state;
    if (!st.isDragging)
        firstEvent(c, p, W);
    const double q = std::clamp(p.location.x(), 0.0, W);

    if (st.draggingInOut) {
        const TimelineMapping m = c.mapping();
        const MediaTime t = m.trackTime(q, W);
        if (*st.draggingInOut == InOutEdge::outPoint) {
            // A time that would reach or pass the other edge drops the event, so In stays before
            // Out.
            if (c.in.exportInPoint && t <= *c.in.exportInPoint)
                return;
        } else if (c.in.exportOutPoint && t >= *c.in.exportOutPoint) {
            return;
        }
        // inOutDragUndoPushed makes the begin callback fire once per gesture; ended() resets it.
        if (!st.inOutDragUndoPushed) {
            st.inOutDragUndoPushed = true;
            if (c.cb.onInOutDragBegin)
                c.cb.onInOutDragBegin();
        }
        if (*st.draggingInOut == InOutEdge::outPoint)
            c.writeOutPoint(t);
        else
            c.writeInPoint(t);
        // The playhead follows the edge being dragged.
        c.writeCurrentTime(t);
        return;
    }
    if (st.draggingCutIdx) {
        const int cut = *st.draggingCutIdx;
        if (cut < 1 || size_t(cut) >= c.in.segments.size())
            return; // the edit changed under the drag
        const MediaTime t = c.mapping().trackTime(q, W);
        st.dragTooltipTime = t;
        // A replay after the cut is tested before a replay before it, so a cut between two replays
        // drags the later one's head.
        if (c.in.segments[size_t(cut)].replaySourceStart)
            replayHead(c, cut, t);
        else if (c.in.segments[size_t(cut) - 1].replaySourceStart)
            replayTail(c, cut, t);
        else
            plainCut(c, cut, t);
        return;
    }
    // firstEvent sets both fields together.
    if (st.slipSegment && st.slipAnchorStart) {
        slip(c, p, W);
        return;
    }
    const TimelineMapping m = c.mapping();
    const MediaTime t = m.trackTime(q, W);
    // A range needs more than 4 points of horizontal travel; lo and hi order the two times so
    // dragging left works too. Below that, only the playhead moves and its badge shows.
    if (std::fabs(p.location.x() - p.start.x()) > 4 && st.rangeDragStartTime) {
        const MediaTime r = *st.rangeDragStartTime;
        const MediaTime lo = MediaTime::minimum(r, t), hi = MediaTime::maximum(r, t);
        if (!st.inOutDragUndoPushed) {
            st.inOutDragUndoPushed = true;
            if (c.cb.onInOutDragBegin)
                c.cb.onInOutDragBegin();
        }
        c.writeInPoint(lo);
        c.writeOutPoint(hi);
        c.writeCurrentTime(t);
    } else {
        st.showPlayheadBadge = true;
        c.writeCurrentTime(t);
    }
}

// Each mode clears its own fields plus isDragging and rangeDragStartTime, checked in the same
// order as changed().
bool ended(const TimelineGestureContext &c, const Pointer &p, double W)
{
    TimelineViewState &st = c.state;
    if (st.draggingInOut) {
        st.draggingInOut.reset();
        st.isDragging = false;
        st.rangeDragStartTime.reset();
        st.inOutDragUndoPushed = false;
        return false;
    }
    if (st.draggingCutIdx) {
        st.dragTooltipTime.reset();
        // The trim delta and cut index written during the drag are cleared through the owner's
        // writers.
        c.writeTrimFrameDelta(std::nullopt);
        st.cutDragAnchorSrcSec.reset();
        c.writeTrimmingCutIndex(std::nullopt);
        st.draggingCutIdx.reset();
        st.replayDragAnchor.reset();
        st.replayDragAnchorTlStart.reset();
        st.replayDragAnchorHeadEnd.reset();
        st.rangeDragStartTime.reset();
        st.inOutDragUndoPushed = false;
        st.isDragging = false;
        return false;
    }
    if (st.slipSegment) {
        st.dragTooltipTime.reset();
        st.slipTooltipLabel.reset();
        st.slipSegment.reset();
        c.writeSlippingSegmentIdx(std::nullopt);
        st.slipAnchorStart.reset();
        st.isDragging = false;
        st.rangeDragStartTime.reset();
        return false;
    }
    const double dx = p.location.x() - p.start.x(), dy = p.location.y() - p.start.y();
    // A press that moved at most 4 points either way counts as a click: the playhead jumps there.
    if (std::fabs(dx) <= 4 && std::fabs(dy) <= 4)
        c.writeCurrentTime(c.mapping().trackTime(std::clamp(p.location.x(), 0.0, W), W));
    st.rangeDragStartTime.reset();
    st.inOutDragUndoPushed = false;
    st.isDragging = false;
    return true;
}

} // namespace maintrackdrag
