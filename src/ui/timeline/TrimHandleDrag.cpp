#include "ui/timeline/TrimHandleDrag.h"

#include <algorithm>
#include <cmath>

namespace trimhandledrag
{

void changed(const TimelineGestureContext &c, const EditSegment &captured, bool trailing, double pointerX,
             double W, const TimelineMapping *pointerMapping)
{
    using timelinetime::seconds;
    TimelineViewState &st = c.state;
    std::vector<EditSegment> segments = c.in.segments;
    const auto found = std::find_if(segments.begin(), segments.end(),
                                    [&](const EditSegment &s) { return s.id == captured.id; });
    if (found == segments.end())
        return;
    const size_t k = size_t(found - segments.begin());
    st.isHandleTrimming = true;
    if (!st.handleDragUndoPushed) {
        if (c.cb.onTrimBegin)
            c.cb.onTrimBegin();
        st.handleDragUndoPushed = true;
        // An open end stands at the end of the source, not of the timeline.
        st.cutDragAnchorSrcSec = trailing ? timelinetime::segmentEndSeconds(segments[k], c.in.sourceDuration)
                                          : seconds(segments[k].startTime);
    }
    // The pointer is held to the segment's own side of the track, in timeline positions.
    const TimelineMapping current = c.mapping();
    const TimelineMapping &m = pointerMapping ? *pointerMapping : current;
    const auto [tlStart, tlLength] = m.timelineRange(captured.id);
    const double x0 = m.xPosition(tlStart, W), x1 = m.xPosition(tlStart + tlLength, W);
    const double p =
        trailing ? std::clamp(pointerX, std::min(x0, W), W) : std::clamp(pointerX, 0.0, std::max(x1, 0.0));
    // The time under the pointer without the track's end zones (which stand for the first and
    // last instant shown): the edge moves by exactly as much as the pointer does, and the end of
    // the edit is the last segment's own end, not the end of the footage.
    const double total = m.totalLength();
    const double t = std::clamp(m.secondsAtX(p, W), 0.0, total);
    // The dragged edge ends the segment on its left (at the head, begins the first one), whose
    // start and place on the timeline the drag leaves alone: the source time that puts the edge
    // at t runs at that segment's speed, also where the pointer is over its neighbour (whose
    // material plays at another speed).
    const std::vector<EditSegment> &pressed = m.segments();
    const auto at = std::find_if(pressed.begin(), pressed.end(),
                                 [&](const EditSegment &s) { return s.id == captured.id; });
    const size_t pk = size_t(at - pressed.begin());
    MediaTime src;
    if (t >= total && !pressed.empty() && (at == pressed.end() || (trailing && pk + 1 == pressed.size()))) {
        src = pressed.back().endTime
                  ? *pressed.back().endTime
                  : timelinetime::at600(timelinetime::segmentEndSeconds(pressed.back(), c.in.sourceDuration));
    } else if (at == pressed.end()) {
        src = m.segmentSourceTime(timelinetime::at600(t));
    } else {
        const size_t owner = trailing || pk == 0 ? pk : pk - 1;
        const EditSegment &left = pressed[owner];
        const double speed = double(std::max(left.speed, 0.01f));
        src = timelinetime::at600(seconds(left.startTime) + (t - m.timelineRange(owner).first) * speed);
    }
    MediaTime lo, hi;
    if (!trailing) {
        lo = k == 0 ? MediaTime::zero() : segments[k - 1].startTime;
        hi = segments[k].endTime.value_or(c.in.sourceDuration);
    } else {
        lo = segments[k].startTime;
        hi = k + 1 < segments.size() ? segments[k + 1].endTime.value_or(c.in.sourceDuration)
                                     : c.in.sourceDuration;
    }
    if (src < lo)
        src = lo;
    if (src > hi)
        src = hi;

    if (!trailing && k > 0) {
        if (c.cb.onTrimBoundary)
            c.cb.onTrimBoundary(int(k), src);
        c.writeTrimmingCutIndex(int(k));
    } else if (!trailing) {
        if (c.cb.onTrimTimelineHead)
            c.cb.onTrimTimelineHead(src);
    } else if (k + 1 < segments.size()) {
        if (c.cb.onTrimBoundary)
            c.cb.onTrimBoundary(int(k + 1), src);
        c.writeTrimmingCutIndex(int(k + 1));
    } else {
        segments[k].endTime = src;
        c.writeSegments(segments);
    }

    // The segment as it now stands: the owner's answer when it came back, else what was written.
    const bool ownEndWrite = trailing && k + 1 == segments.size();
    const bool answered = k < c.in.segments.size() && c.in.segments[k].id == captured.id &&
                          (!ownEndWrite || c.in.segments[k].endTime == segments[k].endTime);
    const std::vector<EditSegment> &now = answered ? c.in.segments : segments;
    const TimelineMapping after(now, c.in.duration, c.in.sourceDuration, c.in.zoom, st.window);
    const auto [nowStart, nowLength] = after.timelineRange(k);
    st.dragTooltipTime = timelinetime::at600(trailing ? nowStart + nowLength : nowStart);
    if (st.cutDragAnchorSrcSec) {
        const int n = timelinetime::wholeFrameRate(c.in.frameRate);
        c.writeTrimFrameDelta(int(std::round((seconds(src) - *st.cutDragAnchorSrcSec) * n)));
    }
    if (c.cb.onSegmentTrimming)
        c.cb.onSegmentTrimming(now[k], src);
}

void ended(const TimelineGestureContext &c)
{
    TimelineViewState &st = c.state;
    st.dragTooltipTime.reset();
    c.writeTrimFrameDelta(std::nullopt);
    st.cutDragAnchorSrcSec.reset();
    c.writeTrimmingCutIndex(std::nullopt);
    st.replayDragAnchor.reset();
    st.replayDragAnchorTlStart.reset();
    st.replayDragAnchorHeadEnd.reset();
    st.handleDragUndoPushed = false;
    st.isHandleTrimming = false;
    c.updateVisibleWindow();
}

} // namespace trimhandledrag
