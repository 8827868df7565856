/*
 * Runs one drag gesture on a voice-over or sound-effect lane. The first change hit-tests the press
 * and grabs a segment, choosing the edge it holds from the same geometry the painter draws. Each
 * later change recomputes the live values from the bases saved at the grab plus the pointer's
 * travel. The end reports those values through the sink and resets the state. All of this lives in
 * m_state, where grab writes the bases that apply reads.
 */
#include "ui/timeline/AudioLaneDrag.h"

#include "ui/timeline/AudioClipGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// A linear search by id. It returns null when the lane has no list or the id is not in it.
const AudioSegment *audioDragSegmentById(const AudioLaneContent &lane, const QUuid &id)
{
    if (!lane.segments)
        return nullptr;
    for (const AudioSegment &s : *lane.segments)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Reads a stored fade the same way effectiveAudioClipValues does: absent or non-positive counts as
// 0.
double audioDragFadeOf(const std::optional<double> &fade)
{
    return fade && *fade > 0 ? *fade : 0.0;
}

// A fade handle dragged by `travel` seconds from the fade at the press (a handle drawn pinned to
// the lane's edge, its clip starting outside the window, moves as little as the pointer does):
// at least 0, and at most what the clip leaves beside its other fade (that fade's live drag, else
// the segment's own).
double audioDraggedFade(const AudioLaneContent &lane, const AudioLaneDragState &s,
                        const std::optional<double> &fadeAtPress, const std::optional<double> &otherDrag,
                        std::optional<double> AudioSegment::*otherFade, double travel)
{
    // The other fade's live drag value takes precedence over its stored value; a segment missing
    // from the list counts as 0.
    double other = 0;
    if (otherDrag)
        other = *otherDrag;
    else if (const AudioSegment *seg = audioDragSegmentById(lane, *s.segmentID))
        other = audioDragFadeOf(seg->*otherFade);
    // The two fades together stay within the clip's length at the grab: a maximum of 4 with the
    // other fade at 1.5 leaves 2.5. An other fade past the maximum leaves 0.
    const double limit = std::max(*s.fadeDragMax - other, 0.0);
    // The travel is added to the fade at the press, not to the latest live value, so repeated
    // changes do not accumulate.
    return std::min(std::max(fadeAtPress.value_or(0) + travel, 0.0), limit);
}

// The file's length, or where the grabbed segment ends in it when no waveform tells.
double audioDragFileLength(const AudioLaneContent &lane, const AudioLaneDragState &s)
{
    // The waveform is looked up under the segment's id.
    if (lane.waveforms) {
        const auto it = lane.waveforms->find(*s.segmentID);
        if (it != lane.waveforms->end())
            return it->second.duration;
    }
    // With no waveform, the segment's end in the file is used: a duration of 2 and a play-from of
    // 3 give 5, so a trim cannot reach past audio the segment already used.
    return s.durationBase.value_or(0) + s.playFromBase.value_or(0);
}
} // namespace

// The voice and sound-effect sinks differ only in their change callbacks; the gesture's begin and
// end callbacks are shared.
AudioLaneSink AudioLaneSink::voice(const TimelineAudioCallbacks &c)
{
    return {c.onVoiceSegmentChange, c.onVoiceVolumeChange, c.onVoiceFadeInChange,
            c.onVoiceFadeOutChange, c.onAudioGestureBegin, c.onAudioGestureEnd};
}

AudioLaneSink AudioLaneSink::sfx(const TimelineAudioCallbacks &c)
{
    return {c.onSfxSegmentChange, c.onSfxVolumeChange,   c.onSfxFadeInChange,
            c.onSfxFadeOutChange, c.onAudioGestureBegin, c.onAudioGestureEnd};
}

std::optional<AudioLaneHit> AudioLaneDrag::hitTest(const AudioLaneContent &lane, double x, double width)
{
    if (!lane.segments)
        return std::nullopt;
    // The list is walked from its end, so where blocks overlap, the later segment wins; the
    // painter draws that one on top.
    for (auto it = lane.segments->rbegin(); it != lane.segments->rend(); ++it) {
        const double x0 = lane.window.xPosition(it->startOffset, width);
        const double x1 = lane.window.xPosition(it->startOffset + it->duration, width);
        // The margin makes a block grabbable up to 24 points outside either end.
        if (x0 - kGrabMargin <= x && x <= x1 + kGrabMargin)
            return AudioLaneHit{it->id, it->startOffset, it->duration, it->playFrom};
    }
    return std::nullopt;
}

void AudioLaneDrag::changed(const AudioLaneContent &lane, const LaneDragPoint &p, double width, double height,
                            bool option, const AudioLaneSink &sink)
{
    // No grabbed segment yet, so this change tries to grab at the press x. After a miss, nothing
    // is drawn or reported, and later changes retry at the same press x.
    if (!m_state.segmentID) {
        const std::optional<AudioLaneHit> hit = hitTest(lane, p.startX, width);
        if (!hit)
            return;
        grab(lane, *hit, p, width, height, option);
        // gestureBegin runs only after a successful grab. ended reports only when a segment is
        // held, so the begin and end calls pair up.
        if (sink.gestureBegin)
            sink.gestureBegin();
    }
    // The grabbing change is applied at once, like every later change.
    apply(lane, p, width, height);
}

void AudioLaneDrag::grab(const AudioLaneContent &lane, const AudioLaneHit &hit, const LaneDragPoint &p,
                         double width, double height, bool option)
{
    AudioLaneDragState &s = m_state;
    s.segmentID = hit.id;
    s.startBase = s.startTL = hit.start;
    s.durationBase = s.duration = hit.duration;
    s.playFromBase = s.playFrom = hit.playFrom;
    s.endTL = hit.start + hit.duration;
    // The travel already made when the drag grabs is kept as a baseline, so a move or trim starts
    // from zero there instead of jumping by the threshold distance.
    s.baselineDx = p.dx();

    // These defaults apply when the hit segment is not in the list.
    double v = 1, fi = 0, fo = 0;
    if (const AudioSegment *seg = audioDragSegmentById(lane, hit.id)) {
        v = seg->volume;
        fi = audioDragFadeOf(seg->fadeIn);
        fo = audioDragFadeOf(seg->fadeOut);
    }
    // The press is judged against the clip as the painter draws it.
    const AudioClipGeometry g =
        audioClipGeometry({hit.start, hit.duration, hit.playFrom, v, fi, fo}, lane.window, width, height);
    // The press is converted to coordinates from the clip's top-left, as audioClipEdgeAt expects.
    const AudioLaneEdge edge = audioClipEdgeAt(g, p.startX - g.x, p.startY - g.y, option);

    s.edge = edge;
    switch (edge) {
    case AudioLaneEdge::fadeIn:
        // The clip's length at the grab bounds the sum of both fades for the whole gesture.
        s.fadeDragMax = hit.duration;
        s.fadeInDragStart = fi;
        break;
    case AudioLaneEdge::fadeOut:
        s.fadeDragMax = hit.duration;
        s.fadeOutDragStart = fo;
        break;
    case AudioLaneEdge::volume:
        s.volumeDragStart = v;
        break;
    default:
        break;
    }
}

void AudioLaneDrag::apply(const AudioLaneContent &lane, const LaneDragPoint &p, double width, double height)
{
    AudioLaneDragState &s = m_state;
    const LaneTimeWindow &win = lane.window;
    const double T = win.duration;
    // q is seconds per point of the lane; the width floor of 1 avoids a division by zero.
    const double q = win.span() / std::max(width, 1.0);
    const double dt = (p.dx() - s.baselineDx.value_or(0)) * q;
    const AudioLaneEdge edge = s.edge.value_or(AudioLaneEdge::move);

    switch (edge) {
    case AudioLaneEdge::move: {
        if (!s.startBase || !s.durationBase)
            return;
        // The start stays within 0 and T minus 0.5 s: with T 10, a base of 9 and dt 3, it lands at
        // 9.5.
        const double start = std::min(std::max(*s.startBase + dt, 0.0), std::max(T - kMinLength, 0.0));
        s.startTL = start;
        // A move toward the end shortens the clip to fit before T, but never below 0.5 s or above
        // its length at the grab.
        s.duration = std::min(std::max(T - start, kMinLength), *s.durationBase);
        return;
    }
    case AudioLaneEdge::front: {
        if (!s.durationBase || !s.playFromBase || !s.endTL)
            return;
        const double F = audioDragFileLength(lane, s);
        const double e = std::min(F, *s.playFromBase + *s.durationBase);
        // Dragging right shortens the clip. With a duration of 4, a play-from of 1 and dt -2, d
        // would be 6, but e caps it at 5, so play-from becomes 0 and the start is the end minus 5.
        double d = std::min(std::max(*s.durationBase - dt, kMinLength), std::max(e, kMinLength));
        // The start stops at the timeline's start: a start below 0 would be clamped by the owner
        // while the length stayed, which would move the segment's end.
        d = std::min(d, std::max(*s.endTL, kMinLength));
        s.duration = d;
        s.playFrom = std::max(e - d, 0.0);
        // The end on the timeline stays fixed during a front trim.
        s.startTL = *s.endTL - d;
        return;
    }
    case AudioLaneEdge::tail: {
        if (!s.durationBase || !s.startBase)
            return;
        const double F = audioDragFileLength(lane, s);
        // The tail can grow only as far as both the timeline's end and the file's remaining audio
        // allow.
        const double room = std::min(T - *s.startBase, F - s.playFromBase.value_or(0));
        s.duration = std::min(std::max(*s.durationBase + dt, kMinLength), std::max(room, kMinLength));
        return;
    }
    case AudioLaneEdge::volume: {
        if (!s.volumeDragStart)
            return;
        // A point of travel is a point of the drawn volume line.
        const double levels = audioClipGeometry({}, win, width, height).baseline - 1;
        // The levels come from default values, since the baseline depends only on the lane height.
        // Dragging up raises the volume: with 26 levels, dy -13 adds 0.5. The result is clamped to
        // 0 through 1.
        s.volumeDrag = std::clamp(*s.volumeDragStart - p.dy() / std::max(levels, 1.0), 0.0, 1.0);
        return;
    }
    case AudioLaneEdge::fadeIn: {
        if (!s.fadeDragMax || !s.startTL)
            return;
        // Rightward travel, measured from the press point, lengthens the fade-in.
        s.fadeInDrag =
            audioDraggedFade(lane, s, s.fadeInDragStart, s.fadeOutDrag, &AudioSegment::fadeOut, q * p.dx());
        return;
    }
    case AudioLaneEdge::fadeOut: {
        if (!s.fadeDragMax || !s.startTL || !s.duration)
            return;
        // Leftward travel lengthens the fade-out, hence the negated travel.
        s.fadeOutDrag =
            audioDraggedFade(lane, s, s.fadeOutDragStart, s.fadeInDrag, &AudioSegment::fadeIn, -q * p.dx());
        return;
    }
    }
}

void AudioLaneDrag::ended(const AudioLaneSink &sink)
{
    // Taken and cleared first: a callback that rebuilds the lanes sees no drag in progress.
    const AudioLaneDragState s = std::exchange(m_state, AudioLaneDragState{});
    if (!s.segmentID)
        return;
    const QUuid id = *s.segmentID;
    // grab sets all three values together, so a grabbed drag always reports its segment change,
    // even when it only changed a fade or the volume.
    if (s.startTL && s.duration && s.playFrom && sink.segmentChange)
        sink.segmentChange(id, *s.startTL, *s.duration, *s.playFrom);
    // The volume is clamped and the fades are floored at 0 once more before they leave.
    if (s.volumeDrag && sink.volumeChange)
        sink.volumeChange(id, std::clamp(*s.volumeDrag, 0.0, 1.0));
    if (s.fadeInDrag && sink.fadeInChange)
        sink.fadeInChange(id, std::max(*s.fadeInDrag, 0.0));
    if (s.fadeOutDrag && sink.fadeOutChange)
        sink.fadeOutChange(id, std::max(*s.fadeOutDrag, 0.0));
    // gestureEnd is reached only when a segment was grabbed, which is also when gestureBegin ran.
    if (sink.gestureEnd)
        sink.gestureEnd();
}
