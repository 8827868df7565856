/*
 * Turns a TimelineMapping's segments into plain values the video track paints: blocks with labels
 * and badges chosen by their visible width, filmstrip tile counts, the In/Out layer, trim handles
 * and cut markers. Each function scales the mapping's visible fractions or timeline ranges by the
 * track width W and keeps no state between calls. blocks makes a second pass after filling every
 * block, because whether a block is covered depends on the block after it. inOutLayer and
 * trimHandles both ask shownOnTrack, so that when zoomed in, an edge outside the window gets no
 * handle.
 */
#include "ui/timeline/VideoTrackLayout.h"

#include "model/CameraTable.h"

#include <algorithm>
#include <cmath>

namespace videotrack
{

QColor cameraColor(const QString &label)
{
    return CameraTable::colour(label, QColor(255, 204, 0));
}

QString cameraShortLabel(const QString &label)
{
    const std::optional<Camera> camera = CameraTable::fromLabel(label);
    // A label CameraTable recognises shows its row's initials; any other label shows its first
    // character, and an empty label stays empty.
    return camera ? QString::fromLatin1(CameraTable::row(*camera).initials) : label.left(1);
}

QString speedText(float speed)
{
    // An exact 1 gives the empty string, which blocks reads as no badge; "%g" drops trailing
    // zeros, so 2.5 gives "2.5x" and 2 gives "2x".
    if (speed == 1.0f)
        return {};
    return QString::asprintf("%g", double(speed)) + QLatin1Char('x');
}

QColor speedColor(float s)
{
    // Each bound is exclusive, so a speed of 3 is orange and 6 is red.
    if (s < 1)
        return QColor(50, 173, 230); // cyan
    if (s < 3)
        return QColor(255, 204, 0); // yellow
    if (s < 6)
        return QColor(255, 149, 0); // orange
    return QColor(255, 59, 48);     // red
}

std::vector<Block> blocks(const TimelineMapping &m, const std::vector<PlateTrack> &plates, double W)
{
    const std::vector<EditSegment> &segments = m.segments();
    std::vector<Block> out;
    out.reserve(segments.size());
    // With two or more segments, each frame is one point narrower and shifted half a point right,
    // which leaves a seam between neighbours; a lone segment fills its whole width.
    const bool several = segments.size() >= 2;
    for (size_t i = 0; i < segments.size(); ++i) {
        const EditSegment &s = segments[i];
        const auto [fs, fl] = m.visibleFraction(i);
        Block b;
        b.index = int(i);
        const double x = W * fs, w = W * fl;
        const double frame = several ? w - 1 : w;
        // Example: W 1000 and fraction 0.1 give w 100 and a frame of 99; a sliver of w 3 gives 2,
        // which is raised to the 4-point minimum.
        b.frameWidth = frame <= 4 ? 4 : frame;
        const double inset = several ? 0.5 : 0;
        b.x = x + inset;
        // Clips the frame at the track's right end, measured from x without the inset: x 990 with
        // a frame of 20 on a 1000-wide track gives 10.
        b.visibleWidth = std::min(W, x + b.frameWidth) - x;
        b.color = cameraColor(s.cameraLabel);
        const double v = b.visibleWidth;
        // The label depends on visible width: over 40 the full label, over 16 the short one,
        // otherwise none.
        if (v > 40) {
            b.labelStyle = CameraLabelStyle::full;
            b.labelText = s.cameraLabel;
        } else if (v > 16) {
            b.labelStyle = CameraLabelStyle::shortLabel;
            b.labelText = cameraShortLabel(s.cameraLabel);
        }
        // The plate badge needs more than 16 points and at least one plate track whose camera
        // label matches the segment's.
        b.plateBadge = v > 16 && std::any_of(plates.begin(), plates.end(), [&](const PlateTrack &t) {
                           return t.cameraLabel == s.cameraLabel;
                       });
        if (s.speed != 1.0f && v > 30) {
            b.speedBadge = speedText(s.speed);
            b.speedBadgeColor = speedColor(s.speed);
        }
        b.replay = s.replaySourceStart.has_value();
        // A replay narrower than 17 points is still flagged as a replay but gets no symbol.
        if (b.replay && v > 16)
            b.replaySymbolSize = v > 40 ? 12.0 : 9.0;
        out.push_back(b);
    }
    // Only the next block is compared, so the last block is never covered; in a run of blocks on
    // one point, each is covered by the one after it.
    for (size_t i = 0; i + 1 < out.size(); ++i)
        out[i].covered =
            drawnLeft(out[i + 1]) == drawnLeft(out[i]) && out[i + 1].frameWidth >= out[i].frameWidth;
    return out;
}

double drawnLeft(const Block &block)
{
    return std::round(block.x);
}

Tiles filmstripTiles(double bw, double bh)
{
    Tiles t;
    // Tiles keep a 16:9 shape from the block's height: with bh 56 a tile is about 99.6 wide, and a
    // 300-wide block needs ceil(3.01) = 4 tiles.
    const double tw = bh * 16 / 9;
    t.tileWidth = tw <= 1 ? 1 : tw;
    // A zero or negative block width still gets one tile.
    t.count = std::max(1, int(std::ceil(bw / t.tileWidth)));
    return t;
}

bool shownOnTrack(const TimelineMapping &m, double seconds)
{
    // A hundredth of a frame at 600 ticks keeps an edge on the window's own boundary shown.
    constexpr double kSlack = 1e-4;
    return !m.zoomed() || (seconds >= m.shownStart() - kSlack && seconds <= m.shownEnd() + kSlack);
}

std::optional<InOutLayer> inOutLayer(const TimelineMapping &m, const std::optional<MediaTime> &in,
                                     const std::optional<MediaTime> &out, double W, double H)
{
    if (!in && !out)
        return std::nullopt;
    InOutLayer l;
    // A missing In starts the range at the track's left end and a missing Out ends it at W.
    const double inX = in ? m.xPosition(*in, W) : 0;
    const double outX = out ? m.xPosition(*out, W) : W;
    // The tint is kept at least 1 point wide, even when Out lies at or before In.
    const double rangeW = outX - inX <= 1 ? 1 : outX - inX;
    // Shading appears only for a point that is set and lies inside the track.
    if (in && inX > 0)
        l.shadeBefore = QRectF(0, 0, inX, H);
    if (out && outX < W)
        l.shadeAfter = QRectF(outX, 0, W - outX, H);
    l.tint = QRectF(inX, 0, rangeW, H);
    // Zoomed in, an edge outside the window has no handle (it would stand pinned on the track's
    // end, over whatever is really there).
    if (in && shownOnTrack(m, timelinetime::seconds(*in)))
        l.inHandleX = inX;
    if (out && shownOnTrack(m, timelinetime::seconds(*out)))
        l.outHandleX = outX;
    return l;
}

std::vector<TrimHandle> trimHandles(const TimelineMapping &m, double W)
{
    const std::vector<EditSegment> &segments = m.segments();
    std::vector<TrimHandle> out;
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto [a, b] = m.visibleFraction(i);
        // bw gets the same 4-point floor as a block's frame, so trailing handles stay at the right
        // distance from tiny segments.
        const double xs = W * a, bw = std::max(W * b, 4.0);
        const bool selfReplay = segments[i].replaySourceStart.has_value();
        const bool prevReplay = i >= 1 && segments[i - 1].replaySourceStart.has_value();
        const bool nextReplay = i + 1 < segments.size() && segments[i + 1].replaySourceStart.has_value();
        const QColor color = cameraColor(segments[i].cameraLabel);
        // Zoomed in, only the edges inside the window get handles: one outside would stand
        // pinned on the track's end.
        const auto [start, length] = m.timelineRange(i);
        // A handle is left out on a replay segment and on any side that touches a replay.
        if (!selfReplay && !prevReplay && shownOnTrack(m, start))
            out.push_back({int(i), false, QRectF(xs - 5, 0, 12, kTrackHeight), color});
        if (!selfReplay && !nextReplay && shownOnTrack(m, start + length))
            out.push_back({int(i), true, QRectF(xs + bw - 7, 0, 12, kTrackHeight), color});
    }
    return out;
}

std::optional<TrimHandle> trimHandleAt(const std::vector<TrimHandle> &handles, const QPointF &p)
{
    // The search runs backwards, so where handles overlap, the one pushed later wins: at a cut,
    // the next segment's leading handle beats this segment's trailing handle.
    for (auto it = handles.rbegin(); it != handles.rend(); ++it)
        if (it->frame.contains(p))
            return *it;
    return std::nullopt;
}

std::vector<CutMarker> cutMarkers(const TimelineMapping &m, double W)
{
    const std::vector<EditSegment> &segments = m.segments();
    std::vector<CutMarker> out;
    // Starts at 1: a cut exists only where a segment follows another, so n segments give n - 1
    // markers.
    for (size_t i = 1; i < segments.size(); ++i) {
        CutMarker c;
        c.segment = int(i);
        c.x = m.xPosition(timelinetime::at600(m.timelineRange(i).first), W);
        // Either side being a replay makes it a replay cut, the first cut included: the cut drag
        // treats it as one too.
        c.replayCut =
            segments[i].replaySourceStart.has_value() || segments[i - 1].replaySourceStart.has_value();
        out.push_back(c);
    }
    return out;
}

double badgeLeft(double x, double W)
{
    // Centres an 80-point badge on x and keeps it inside the track: x 10 gives 0; on a 500-wide
    // track, x 480 gives 420; a track narrower than 80 gives 0.
    return std::max(0.0, std::min(x - 40, W - 80));
}

} // namespace videotrack
