/*
 * Turns an audio segment, overlaid with the lane drag's live values where the drag holds it, into
 * the clip rectangle, handle positions and volume envelope that the painter draws. It also works
 * out what a press at a point of the clip takes hold of, and which audio file time a clip position
 * shows. effectiveAudioClipValues feeds audioClipGeometry, and audioClipEdgeAt and
 * audioSegmentFileTime both read the geometry it returns, so drawing and pressing agree on where
 * each handle lies. Every function is pure and keeps no state.
 */
#include "ui/timeline/AudioClipGeometry.h"

#include <algorithm>
#include <cmath>

AudioClipValues effectiveAudioClipValues(const AudioSegment &segment, const AudioLaneDragState &drag)
{
    AudioClipValues v;
    v.start = segment.startOffset;
    v.length = segment.duration;
    v.playFrom = segment.playFrom;
    v.volume = segment.volume;
    // An absent or non-positive stored fade counts as 0; the drag values applied below are taken
    // as they stand.
    v.fadeIn = segment.fadeIn && *segment.fadeIn > 0 ? *segment.fadeIn : 0.0;
    v.fadeOut = segment.fadeOut && *segment.fadeOut > 0 ? *segment.fadeOut : 0.0;
    // Only the grabbed segment takes the drag's values; every other segment keeps its stored ones.
    if (!drag.segmentID || *drag.segmentID != segment.id)
        return v;
    v.start = drag.startTL.value_or(v.start);
    v.length = drag.duration.value_or(v.length);
    v.playFrom = drag.playFrom.value_or(v.playFrom);
    v.volume = drag.volumeDrag.value_or(v.volume);
    v.fadeIn = drag.fadeInDrag.value_or(v.fadeIn);
    v.fadeOut = drag.fadeOutDrag.value_or(v.fadeOut);
    return v;
}

AudioClipGeometry audioClipGeometry(const AudioClipValues &v, const LaneTimeWindow &window, double laneWidth,
                                    double laneHeight)
{
    AudioClipGeometry g;
    const double T = window.duration;
    g.x = window.xPosition(v.start, laneWidth);
    if (v.length > 0) {
        const double w = window.xPosition(v.start + v.length, laneWidth) - g.x;
        // A floor of 4 points keeps a tiny clip visible and pressable.
        g.width = w <= 4 ? 4 : w;
        // Capped at the timeline's end: T 10, start 8, length 5 gives 2. A start past T gives a
        // negative length, which audioSegmentFileTime reads as showing nothing.
        g.visibleLength = std::min(v.length, T - v.start);
    } else {
        g.width = 4;
        // A clip with no positive length is drawn 4 points wide and counted as running to the
        // timeline's end.
        g.visibleLength = T - v.start;
    }
    const double h = laneHeight - 4;
    // A lane 32 high gives 28; the floor of 8 applies only to lanes 12 high or less.
    g.height = h <= 8 ? 8 : h;
    // In a lane 32 high: (32 - 28) / 2 + 2 = 4.
    g.y = (laneHeight - g.height) / 2 + kAudioClipDropY;

    const double w = g.width;
    // Level 0 sits one point above the clip's bottom, for example 27 in a lane 32 high.
    g.baseline = std::max(g.height - 1, 5.0);
    // S is the number of seconds the lane width spans: the visible range when zoomed, else the
    // whole timeline. The 0.01 floor keeps the division below finite.
    double S = window.zoomed() ? window.visibleEnd - window.visibleStart : T;
    if (S <= 0.01)
        S = 0.01;
    // k is points per second. With a width of 1000 and S of 10, k is 100, so a 0.5 s fade lies 50
    // points into the clip. Each fade is first capped at the clip's length.
    const double k = (laneWidth <= 1 ? 1.0 : laneWidth) / S;
    const double a = k * std::min(v.fadeIn, v.length);
    const double z = k * std::min(v.fadeOut, v.length);
    const double a1 = std::min(a, w);
    const double o = w - z <= 0 ? 0.0 : w - z;
    // Handles that do not cross keep their places. Otherwise both meet at the middle: with w 40
    // and both fades 30 points, a1 is 30 and o is 10, so both handles land at 20.
    if (o >= a1) {
        g.fadeInX = a1;
        g.fadeOutX = o;
    } else {
        const double m = w / 2;
        g.fadeInX = std::min(a1, m);
        g.fadeOutX = std::max(o, m);
    }
    // Volume 1 puts the line at y 1 and volume 0 at the baseline. A volume above 1 would draw
    // above the clip.
    g.volumeY = g.baseline - (g.baseline - 1) * v.volume;
    return g;
}

AudioLaneEdge audioClipEdgeAt(const AudioClipGeometry &g, double lx, double ly, bool option)
{
    const double bw = g.width, base = g.baseline, yv = g.volumeY;
    const double a = g.fadeInX, b = g.fadeOutX;
    const auto sq = [](double d) { return d * d; };
    // With Option held, a press anywhere takes the fade of the nearer end, and no other zone is
    // tested.
    if (option)
        return std::abs(lx) <= std::abs(lx - bw) ? AudioLaneEdge::fadeIn : AudioLaneEdge::fadeOut;
    // On a clip too short for both fade handles' reach and a body between them, the middle of the
    // clip moves it: the handles give way, else a short sound effect could not be moved at all.
    const bool short_ = bw < 2 * kAudioClipFadeReach + kAudioClipMinBody;
    const double body = std::min(kAudioClipMinBody, bw);
    // Example: a clip 40 points wide is under 46, so it counts as short, and a press within 8
    // points of its centre (x 12 to 28) moves it.
    if (short_ && std::abs(lx - bw / 2) <= body / 2 && lx >= 0 && lx <= bw)
        return AudioLaneEdge::move;
    // The fade-in handle wins only within 15 points across and 18 points down of it, and only when
    // the press is nearer to it than to the front trim handle at (0, baseline).
    if (std::abs(lx - a) <= kAudioClipFadeReach && std::abs(ly - yv) <= 18 &&
        sq(lx - a) + sq(ly - yv) <= sq(lx) + sq(ly - base))
        return AudioLaneEdge::fadeIn;
    // This is tested after fade-in, so where both handles reach a press, fade-in wins.
    if (std::abs(lx - b) <= kAudioClipFadeReach && std::abs(ly - yv) <= 18 &&
        sq(lx - b) + sq(ly - yv) <= sq(lx - bw) + sq(ly - base))
        return AudioLaneEdge::fadeOut;
    // A clip of 34 points or narrower has no trim or volume zones, so a press that no fade handle
    // took moves it.
    if (bw <= 34)
        return AudioLaneEdge::move;
    // Only lx is tested, so a press above or below the clip, or up to 14 points past its right
    // end, also trims the tail.
    if (std::abs(lx - bw) <= 14)
        return AudioLaneEdge::tail;
    if (std::abs(lx) <= 14)
        return AudioLaneEdge::front;
    // A press outside the clip's horizontal span, or more than 12 points from the volume line,
    // moves the clip.
    if (lx < 0 || lx > bw || std::abs(ly - yv) > 12)
        return AudioLaneEdge::move;
    return AudioLaneEdge::volume;
}

std::function<std::optional<double>(double, double)> audioSegmentFileTime(const AudioClipValues &v,
                                                                          const AudioClipGeometry &g,
                                                                          const LaneTimeWindow &window,
                                                                          double fileDuration)
{
    // The values are copied into locals and the window is captured by value, so the returned
    // function does not refer to v or g after this returns.
    const double L = g.visibleLength, clipX = g.x, s = v.start, p = v.playFrom;
    return [=](double u, double c) -> std::optional<double> {
        if (L <= 0)
            return std::nullopt;
        // u is measured from the clip's left edge, so the clip's x turns it back into a lane x. c
        // is passed on as timelineSeconds' second argument.
        const double t = window.timelineSeconds(u + clipX, c) - s;
        if (t < 0 || t >= L)
            return std::nullopt;
        // File time is play-from plus the offset into the clip: a play-from of 3 and an offset of
        // 1.5 give 4.5.
        const double f = p + t;
        if (f < 0 || f >= fileDuration)
            return std::nullopt;
        return f;
    };
}
