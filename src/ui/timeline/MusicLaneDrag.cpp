/*
 * Implements the music lane's drag. The first changed() picks a grip with chooseEdge, snapshots
 * the values it will move through recordStart and fires onAudioGestureBegin. Every call then runs
 * apply, which writes preview values into m_state measured from those snapshots. Painters read
 * them through effectiveMusicValues. ended() empties m_state and reports each previewed value,
 * while volume and duck changes are also reported live from apply. Double-clicks skip the drag
 * state and report at once.
 */
#include "ui/timeline/MusicLaneDrag.h"

#include "model/AudioLaneOperations.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace
{
// 0 without a waveform, which collapses the clip lengths derived from it to 0.
double musicDragFileLength(const TimelineAudioInputs &in)
{
    return in.musicWaveform ? in.musicWaveform->duration : 0.0;
}

// The drawn curve, not the flat volume line, is used when keyframes exist or ducking has
// voice-overs to duck under.
bool musicDragUsesEnvelope(const TimelineAudioInputs &in)
{
    return !in.musicKeyframes.empty() || (in.musicDuckingEnabled && !in.voiceSegments.empty());
}

// Gain left under ducking, e.g. reduction 0.3 gives 0.7; a negative reduction counts as 0 and one
// of 1 or more gives 0.
double musicDragDuckGain(const TimelineAudioInputs &in)
{
    return in.musicDuckReduction < 1 ? 1 - std::max(in.musicDuckReduction, 0.0) : 0.0;
}

// Seconds per point of pointer movement.
double musicDragSecondsPerPoint(const MusicLaneGeometry &g)
{
    return g.span() / std::max(g.width, 1.0);
}

// Level change per point, e.g. 100 usable points gives 0.01.
double musicDragLevelStep(const MusicLaneGeometry &g)
{
    return 1 / std::max(g.usableHeight(), 1.0);
}

// The positions the drag hit-tests against: the model's clip, its clamped edges and its handles.
struct MusicDragGrip {
    MusicClipSpan clip;
    double leftX = 0, rightX = 0;
    double volumeY = 0;
    double fadeInX = 0, fadeOutX = 0;
    bool useEnvelope = false;
    double duckY = 0;
};

MusicDragGrip musicDragGrip(const TimelineAudioInputs &in, const MusicLaneGeometry &g)
{
    MusicDragGrip r;
    const double D = g.window.duration;
    r.clip = musicClipSpan(in.musicStartOffset, in.musicLeadIn, in.musicTrimFront, in.musicTrimEnd,
                           musicDragFileLength(in), D);
    // The edges and handles where the painter draws them: the handles from the clip's real ends,
    // which lie off the lane when zoomed in, not from the edges pinned to the lane.
    std::tie(r.leftX, r.rightX) = g.clipEdges(r.clip.start, r.clip.end(D) - r.clip.start);
    r.volumeY = g.volumeY(in.musicVolume);
    std::tie(r.fadeInX, r.fadeOutX) = g.fadeHandleXs(r.clip, in.musicFadeIn, in.musicFadeOut);
    r.useEnvelope = musicDragUsesEnvelope(in);
    // The duck line sits at the volume times the duck gain.
    r.duckY = g.baseline() - g.usableHeight() * in.musicVolume * musicDragDuckGain(in);
    return r;
}

// Follows the drawn curve where the envelope is used, else the flat line at r.volumeY.
double musicDragEnvelopeY(const TimelineAudioInputs &in, const MusicLaneGeometry &g, const MusicDragGrip &r,
                          double x)
{
    return MusicLaneDrag::envelopeY(in, x, r.volumeY, 1, g.baseline(), g.laneScale(), g.laneOrigin(),
                                    r.useEnvelope);
}
} // namespace

// Each value is the drag's preview where one exists and the model's otherwise, so painters show
// mid-drag values while the model is unchanged.
MusicLaneValues effectiveMusicValues(const TimelineAudioInputs &in, const MusicLaneDragState &drag)
{
    MusicLaneValues v;
    v.startOffset = drag.dragOffset.value_or(in.musicStartOffset);
    v.trimEnd = drag.trimDrag.value_or(in.musicTrimEnd);
    v.trimFront = drag.trimFrontDrag.value_or(in.musicTrimFront);
    v.volume = drag.volumeDrag.value_or(in.musicVolume);
    v.fadeIn = drag.fadeInDrag.value_or(in.musicFadeIn);
    v.fadeOut = drag.fadeOutDrag.value_or(in.musicFadeOut);
    v.keyframes = drag.keyframeDrag.value_or(in.musicKeyframes);
    return v;
}

// Length is the file minus lead-in, front trim and end trim, with negatives counted as 0, e.g.
// file 180, lead-in 2, front 10, end 8 gives 160. start is the offset pinned into [0, timeline],
// and visibleLength is the part before the timeline ends.
MusicLaneDrag::ClipRange MusicLaneDrag::clipRange(const TimelineAudioInputs &in,
                                                  std::optional<double> startOffset,
                                                  std::optional<double> trimEnd,
                                                  std::optional<double> trimFront, double fileDuration,
                                                  double timeline)
{
    const double o = startOffset.value_or(in.musicStartOffset);
    const double e = trimEnd.value_or(in.musicTrimEnd);
    const double f = trimFront.value_or(in.musicTrimFront);
    ClipRange r;
    r.length = std::max(0.0, std::max(0.0, fileDuration - std::max(in.musicLeadIn, 0.0) - std::max(f, 0.0)) -
                                 std::max(e, 0.0));
    r.start = std::min(std::max(timeline, 0.0), std::max(o, 0.0));
    r.visibleLength = std::max(0.0, std::min(r.length, timeline - r.start));
    return r;
}

double MusicLaneDrag::envelopeY(const TimelineAudioInputs &in, double x, double fallbackY, double top,
                                double baseline, double scale, double origin, bool useEnvelope)
{
    // Fewer than two envelope points keeps the flat fallback. Otherwise x becomes time through
    // scale and origin, and the envelope level is mapped between baseline and top.
    if (!useEnvelope || in.musicEnvelope.size() < 2)
        return fallbackY;
    const double t = origin + x / scale;
    return baseline - (baseline - top) * musicEnvelopeLevel(in.musicEnvelope, t);
}

// A keyframe hits within kKeyframeGrabRadius across and 4 points more vertically; the first in
// list order wins, not the nearest.
std::optional<int> MusicLaneDrag::keyframeHit(const TimelineAudioInputs &in, const MusicLaneGeometry &g,
                                              double x, double y)
{
    if (in.musicKeyframes.empty() || !in.musicWaveform || !hasMusicLane(in))
        return std::nullopt;
    const double r = kKeyframeGrabRadius;
    for (size_t i = 0; i < in.musicKeyframes.size(); ++i) {
        const MusicVolumeKeyframe &k = in.musicKeyframes[i];
        if (std::abs(g.timeToX(k.time) - x) > r)
            continue;
        if (std::abs(g.levelToY(k.volume) - y) <= r + 4)
            return int(i);
    }
    return std::nullopt;
}

MusicLaneEdge MusicLaneDrag::chooseEdge(const TimelineAudioInputs &in, const MusicLaneGeometry &g, double sx,
                                        double sy, bool option) const
{
    // Without a waveform or lane, every press moves the clip.
    if (!in.musicWaveform || !hasMusicLane(in))
        return {MusicLaneEdge::move};
    const MusicDragGrip r = musicDragGrip(in, g);
    const auto sq = [](double d) { return d * d; };
    const double base = g.baseline();

    MusicLaneEdge edge{MusicLaneEdge::move};
    const double inY = musicDragEnvelopeY(in, g, r, r.fadeInX);
    const double outY = musicDragEnvelopeY(in, g, r, r.fadeOutX);
    // A fade handle is grabbed only within 15 by 18 points and when it is no farther than the
    // clip's bottom corner on that side, so a press nearer the corner trims instead.
    const bool nearIn = std::abs(sx - r.fadeInX) <= 15 && std::abs(sy - inY) <= 18 &&
                        sq(sx - r.fadeInX) + sq(sy - inY) <= sq(sx - r.leftX) + sq(sy - base);
    const bool nearOut = std::abs(sx - r.fadeOutX) <= 15 && std::abs(sy - outY) <= 18 &&
                         sq(sx - r.fadeOutX) + sq(sy - outY) <= sq(sx - r.rightX) + sq(sy - base);
    if (nearIn)
        edge = {MusicLaneEdge::fadeIn};
    else if (nearOut)
        edge = {MusicLaneEdge::fadeOut};
    // Option cancels a fade grip, but keyframes are still tested and beat every other grip.
    if (option)
        edge = {MusicLaneEdge::move};
    if (const std::optional<int> k = keyframeHit(in, g, sx, sy))
        return {MusicLaneEdge::keyframe, *k};
    if (edge.kind != MusicLaneEdge::move)
        return edge;

    // The order settles overlaps: right edge (within 32 points, or anywhere past it when it ends
    // over 36 points before the lane's end), left edge, duck line, volume line, slip with Option,
    // else move.
    if (std::abs(sx - r.rightX) <= 32)
        return {MusicLaneEdge::right};
    if (r.rightX < g.width - 36 && sx >= r.rightX)
        return {MusicLaneEdge::right};
    if (std::abs(sx - r.leftX) <= 32)
        return {MusicLaneEdge::left};
    // The duck fade widens each voice segment's hit, at least 0.05 s.
    if (in.musicDuckingEnabled && !in.voiceSegments.empty() && in.musicVolume > 0.001 &&
        audiolanes::audioSegmentHit(in.voiceSegments, std::max(in.musicDuckFade, 0.05), g.laneOrigin(),
                                    g.laneScale(), 4, sx) &&
        std::abs(sy - r.duckY) <= 12)
        return {MusicLaneEdge::duck};
    if (!option && r.leftX <= sx && sx <= r.rightX && std::abs(sy - musicDragEnvelopeY(in, g, r, sx)) <= 12)
        return {MusicLaneEdge::volume};
    if (option && r.leftX <= sx && sx <= r.rightX)
        return {MusicLaneEdge::slip};
    return {MusicLaneEdge::move};
}

// Snapshots the model values the chosen grip measures from; apply() does nothing while a needed
// snapshot is missing.
void MusicLaneDrag::recordStart(const TimelineAudioInputs &in, const MusicLaneGeometry &g, double sx)
{
    MusicLaneDragState &s = m_state;
    const MusicLaneEdge edge = *s.edge;
    switch (edge.kind) {
    case MusicLaneEdge::left:
        s.frontTrimDragStart = in.musicTrimFront;
        s.dragStartOffset = in.musicStartOffset;
        s.fadeInDragStart = in.musicFadeIn;
        break;
    case MusicLaneEdge::right:
        s.trimDragStart = in.musicTrimEnd;
        s.fadeOutDragStart = in.musicFadeOut;
        break;
    case MusicLaneEdge::move:
        s.dragStartOffset = in.musicStartOffset;
        break;
    case MusicLaneEdge::slip:
        s.slipStart = std::make_pair(std::max(in.musicTrimFront, 0.0), std::max(in.musicTrimEnd, 0.0));
        break;
    case MusicLaneEdge::volume:
        // With keyframes, a volume drag shifts keyframe levels around the lane time under the
        // press and leaves the base volume.
        if (!in.musicKeyframes.empty()) {
            s.kfOffsetBase = in.musicKeyframes;
            s.kfGrabTime = g.laneOrigin() + musicDragSecondsPerPoint(g) * sx;
        } else {
            s.volumeDragStart = in.musicVolume;
        }
        break;
    case MusicLaneEdge::fadeIn:
        s.fadeDragMax = musicDragGrip(in, g).clip.length;
        s.fadeInDragStart = in.musicFadeIn;
        break;
    case MusicLaneEdge::fadeOut:
        s.fadeDragMax = musicDragGrip(in, g).clip.length;
        s.fadeOutDragStart = in.musicFadeOut;
        break;
    case MusicLaneEdge::duck:
        s.duckLevelStart = in.musicVolume * musicDragDuckGain(in);
        break;
    case MusicLaneEdge::keyframe:
        s.keyframeDragIdx = edge.index;
        // An index out of range leaves keyframeDrag unset, so apply() does nothing.
        if (edge.index >= 0 && size_t(edge.index) < in.musicKeyframes.size()) {
            const MusicVolumeKeyframe &k = in.musicKeyframes[size_t(edge.index)];
            s.keyframeDragBase = std::make_pair(k.time, k.volume);
            s.keyframeDrag = in.musicKeyframes;
        }
        break;
    }
}

void MusicLaneDrag::changed(const TimelineAudioInputs &in, const MusicLaneGeometry &g, const LaneDragPoint &p,
                            bool option, const TimelineAudioCallbacks &cb)
{
    // edge stays set until ended(), so choosing, snapshotting and the begin callback happen once
    // per gesture.
    if (!m_state.edge) {
        m_state.edge = chooseEdge(in, g, p.startX, p.startY, option);
        recordStart(in, g, p.startX);
        if (cb.onAudioGestureBegin)
            cb.onAudioGestureBegin();
    }
    apply(in, g, p, cb);
}

// Every preview is the press snapshot plus the total travel dx, dy, never a step from the previous
// event.
void MusicLaneDrag::apply(const TimelineAudioInputs &in, const MusicLaneGeometry &g, const LaneDragPoint &p,
                          const TimelineAudioCallbacks &cb)
{
    MusicLaneDragState &s = m_state;
    const double spp = musicDragSecondsPerPoint(g);
    const double step = musicDragLevelStep(g);
    const double dx = p.dx(), dy = p.dy();
    const double F = musicDragFileLength(in);
    const double L = std::max(in.musicLeadIn, 0.0);
    const double E = std::max(in.musicTrimEnd, 0.0);
    const double D = g.window.duration;

    switch (s.edge->kind) {
    case MusicLaneEdge::move:
        s.dragOffset = std::max(0.0, s.dragStartOffset.value_or(in.musicStartOffset) + spp * dx);
        return;
    case MusicLaneEdge::left: {
        if (!s.frontTrimDragStart || !s.dragStartOffset)
            return;
        const double F0 = std::max(*s.frontTrimDragStart, 0.0);
        // The clip's end stays put while the front trim moves, e.g. offset 10, F 100, no lead-in
        // or trims gives end 110; front 5 gives length 95 and offset 15, capped at D.
        const double endTime = *s.dragStartOffset + std::max(F - L - F0 - E, 0.0);
        const double front = std::clamp(*s.frontTrimDragStart + spp * dx, 0.0, std::max(F - L - E, 0.0));
        const double length = std::max(F - L - front - E, 0.0);
        s.trimFrontDrag = front;
        s.dragOffset = std::min(std::max(D, 0.0), std::max(endTime - length, 0.0));
        s.fadeInDrag = std::max(s.fadeInDragStart.value_or(in.musicFadeIn), 0.0);
        return;
    }
    case MusicLaneEdge::right:
        if (!s.trimDragStart)
            return;
        // Dragging right shrinks the end trim, capped so both trims fit in the file after the
        // lead-in.
        s.trimDrag = std::clamp(*s.trimDragStart - spp * dx, 0.0,
                                std::max(F - L - std::max(in.musicTrimFront, 0.0), 0.0));
        s.fadeOutDrag = std::max(s.fadeOutDragStart.value_or(in.musicFadeOut), 0.0);
        return;
    case MusicLaneEdge::slip: {
        if (!s.slipStart)
            return;
        const auto [front, end] = *s.slipStart;
        // Front grows as end shrinks, neither below 0, e.g. front 3, end 2 and a travel of 5 s
        // gives delta 2: front 5, end 0.
        const double delta = std::clamp(spp * dx, -front, end);
        s.trimFrontDrag = front + delta;
        s.trimDrag = end - delta;
        return;
    }
    case MusicLaneEdge::volume:
        // Bounds are the nearest keyframes at or before and at or after the grab time; with none
        // on a side, the fade-in end or fade-out start inside the clip.
        if (s.kfOffsetBase && s.kfGrabTime) {
            const ClipRange r = clipRange(in, {}, {}, {}, F, D);
            std::vector<double> times = audiolanes::musicKeyframeTimes(*s.kfOffsetBase);
            std::sort(times.begin(), times.end());
            const double grab = *s.kfGrabTime;
            double lower = r.start + std::max(in.musicFadeIn, 0.0);
            double upper = r.start + std::max(r.length, 0.0) - std::max(in.musicFadeOut, 0.0);
            for (double t : times)
                if (t <= grab)
                    lower = t;
            for (double t : times)
                if (t >= grab) {
                    upper = t;
                    break;
                }
            // The shifted keyframes are the preview: the lane draws them, and the list is
            // reported once at the end. The base volume is not the level being dragged and stays.
            s.keyframeDrag = audiolanes::shiftKeyframeVolumes(*s.kfOffsetBase, lower, upper, dy * step);
        } else if (s.volumeDragStart) {
            // Dragging up (negative dy) raises the level, held in [0, 1].
            const double v = std::clamp(*s.volumeDragStart - dy * step, 0.0, 1.0);
            s.volumeDrag = v;
            if (cb.onMusicVolumeChange)
                cb.onMusicVolumeChange(v);
        }
        return;
    case MusicLaneEdge::fadeIn: {
        if (!s.fadeDragMax || !in.musicWaveform)
            return;
        const double M = *s.fadeDragMax;
        const double other = s.fadeOutDrag.value_or(in.musicFadeOut);
        // From the fade at the press by the pointer's travel: a handle drawn pinned to the lane's
        // edge (its clip starts outside the window) moves as little as the pointer does.
        const double from = std::max(s.fadeInDragStart.value_or(in.musicFadeIn), 0.0);
        // Capped so both fades together stay within the clip length taken at the press.
        s.fadeInDrag = std::clamp(from + spp * dx, 0.0, std::max(M - other, 0.0));
        return;
    }
    case MusicLaneEdge::fadeOut: {
        if (!s.fadeDragMax || !in.musicWaveform)
            return;
        const double M = *s.fadeDragMax;
        const double other = s.fadeInDrag.value_or(in.musicFadeIn);
        const double from = std::max(s.fadeOutDragStart.value_or(in.musicFadeOut), 0.0);
        // Dragging left lengthens the fade-out.
        s.fadeOutDrag = std::clamp(from - spp * dx, 0.0, std::max(M - other, 0.0));
        return;
    }
    case MusicLaneEdge::duck: {
        if (!s.duckLevelStart || in.musicVolume <= 0.001)
            return;
        // The reduction is 1 - level / volume, e.g. volume 0.8 and duck level 0.2 gives 0.75.
        const double level = std::clamp(*s.duckLevelStart - dy * step, 0.0, in.musicVolume);
        if (cb.onMusicDuckReductionChange)
            cb.onMusicDuckReductionChange(std::clamp(1 - level / in.musicVolume, 0.0, 1.0));
        return;
    }
    case MusicLaneEdge::keyframe: {
        if (!s.keyframeDrag || !s.keyframeDragIdx || !s.keyframeDragBase)
            return;
        const int i = *s.keyframeDragIdx;
        if (i < 0 || size_t(i) >= s.keyframeDrag->size())
            return;
        const ClipRange r = clipRange(in, {}, {}, {}, F, D);
        MusicVolumeKeyframe &k = (*s.keyframeDrag)[size_t(i)];
        // Moves the copied keyframe from its press position, with time kept inside the clip and
        // volume in [0, 1].
        k.time = std::clamp(s.keyframeDragBase->first + spp * dx, r.start, r.start + std::max(r.length, 0.0));
        k.volume = std::clamp(s.keyframeDragBase->second - dy * step, 0.0, 1.0);
        return;
    }
    }
}

void MusicLaneDrag::ended(const TimelineAudioInputs &in, const TimelineAudioCallbacks &cb)
{
    // Taken and cleared first, so a callback that redraws the lane sees no drag.
    const MusicLaneDragState s = std::exchange(m_state, MusicLaneDragState{});
    if (!s.edge)
        return;
    if (s.dragOffset && cb.onMusicOffsetChange)
        cb.onMusicOffsetChange(std::max(*s.dragOffset, 0.0));
    if (s.trimDrag && cb.onMusicTrimChange)
        cb.onMusicTrimChange(std::max(*s.trimDrag, 0.0));
    if (s.trimFrontDrag && cb.onMusicTrimFrontChange)
        cb.onMusicTrimFrontChange(std::max(*s.trimFrontDrag, 0.0));
    if (s.volumeDrag && cb.onMusicVolumeChange)
        cb.onMusicVolumeChange(std::clamp(*s.volumeDrag, 0.0, 1.0));
    if (s.fadeInDrag && cb.onMusicFadeInChange)
        cb.onMusicFadeInChange(std::max(*s.fadeInDrag, 0.0));
    if (s.fadeOutDrag && cb.onMusicFadeOutChange)
        cb.onMusicFadeOutChange(std::max(*s.fadeOutDrag, 0.0));
    if (s.keyframeDrag && cb.onMusicKeyframesChange)
        cb.onMusicKeyframesChange(*s.keyframeDrag);
    // A song slipped to start part-way in gets a short fade-in rather than an abrupt start.
    if (s.slipStart && s.trimFrontDrag && *s.trimFrontDrag > 0.05 && in.musicFadeIn <= 0.05 &&
        cb.onMusicFadeInChange)
        cb.onMusicFadeInChange(0.5);
    // The end callback comes after every value is reported.
    if (cb.onAudioGestureEnd)
        cb.onAudioGestureEnd();
}

// Option on a keyframe deletes it. Otherwise a double-click within 12 points of the left or right
// edge clears that trim, and anywhere else adds a keyframe at the clicked time, clamped into the
// clip, at the current volume.
void MusicLaneDrag::doubleClick(const TimelineAudioInputs &in, const MusicLaneGeometry &g, double x, double y,
                                bool option, const TimelineAudioCallbacks &cb)
{
    if (!in.audioEditEnabled || !in.musicWaveform || !hasMusicLane(in))
        return;
    if (option) {
        if (const std::optional<int> k = keyframeHit(in, g, x, y)) {
            std::vector<MusicVolumeKeyframe> list = in.musicKeyframes;
            list.erase(list.begin() + *k);
            if (cb.onMusicKeyframesChange)
                cb.onMusicKeyframesChange(list);
            return;
        }
    }
    const MusicDragGrip r = musicDragGrip(in, g);
    if (std::abs(x - r.leftX) <= 12) {
        if (cb.onMusicTrimFrontChange)
            cb.onMusicTrimFrontChange(0);
        return;
    }
    if (std::abs(x - r.rightX) <= 12) {
        if (cb.onMusicTrimChange)
            cb.onMusicTrimChange(0);
        return;
    }
    // The span is floored at 0.01 s and the width at 1 point before converting x.
    const double t = std::clamp(g.laneOrigin() + x * std::max(g.span(), 0.01) / std::max(g.width, 1.0),
                                r.clip.start, r.clip.start + r.clip.length);
    std::vector<MusicVolumeKeyframe> list = in.musicKeyframes;
    list.push_back(MusicVolumeKeyframe{QUuid::createUuid(), t, std::clamp(in.musicVolume, 0.0, 1.0)});
    if (cb.onMusicKeyframesChange)
        cb.onMusicKeyframesChange(list);
}
