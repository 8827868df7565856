/*
 * Turns the music clip's model values into timeline seconds and lane points. musicClipSpan places
 * the clip on the timeline. The geometry methods map seconds to x and levels to y, keeping handles
 * inset 5 points from each side. musicFileTime maps a lane column back to a time in the song, and
 * musicEnvelopeLevel reads an envelope at a time. Scale and origin both follow the time window, so
 * every x depends on whether it is zoomed.
 */
#include "ui/timeline/MusicLaneGeometry.h"

#include <algorithm>

MusicClipSpan musicClipSpan(double startOffset, double leadIn, double trimFront, double trimEnd,
                            double fileDuration, double timeline)
{
    MusicClipSpan s;
    // The start is held within 0...timeline: an offset of 12 on a 10-second timeline starts the
    // clip at 10.
    s.start = std::min(std::max(startOffset, 0.0), std::max(timeline, 0.0));
    // For example, a 60-second file with lead-in 2 and front trim 5 leaves 53 playable seconds; an
    // end trim of 3 then gives a length of 50.
    const double playable = std::max(0.0, fileDuration - std::max(leadIn, 0.0) - std::max(trimFront, 0.0));
    s.length = std::max(0.0, playable - std::max(trimEnd, 0.0));
    return s;
}

double MusicLaneGeometry::span() const
{
    return window.zoomed() ? std::max(window.visibleEnd - window.visibleStart, 0.01) : window.duration;
}

double MusicLaneGeometry::laneScale() const
{
    // Width at least 1 and span at least 0.01 keep the scale finite and positive: 600 points over
    // 30 seconds gives 20 points per second.
    return std::max(width, 1.0) / std::max(span(), 0.01);
}

double MusicLaneGeometry::laneOrigin() const
{
    return window.zoomed() ? window.visibleStart : 0.0;
}

double MusicLaneGeometry::levelToY(double level) const
{
    return baseline() - std::clamp(level, 0.0, 1.0) * usableHeight();
}

std::pair<double, double> MusicLaneGeometry::clipEdges(double start, double length) const
{
    double left = 0, right = 0;
    if (width > 1) {
        left = unclampedX(start);
        right = unclampedX(start + length);
    }
    // hi is at least 5, so the clamp's bounds never cross on a lane narrower than 10 points.
    const double hi = std::max(width - 5, 5.0);
    return {std::clamp(left, 5.0, hi), std::clamp(right, 5.0, hi)};
}

std::pair<double, double> MusicLaneGeometry::fadeHandleXs(const MusicClipSpan &clip, double fadeIn,
                                                          double fadeOut) const
{
    const double xs = unclampedX(clip.start);
    const double xe = unclampedX(clip.end(window.duration));
    const double k = laneScale();
    // Each fade is capped at the clip's length and its handle kept inside the clip's drawn ends.
    const double inEnd = std::min(xe, xs + std::min(clip.length, fadeIn) * k);
    const double outStart = std::max(xs, xe - std::min(clip.length, fadeOut) * k);
    const double mid = (xs + xe) / 2;
    double fi = inEnd, fo = outStart;
    // Overlapping fades meet at the middle: with xs 0 and xe 100, inEnd 80 and outStart 40 give
    // mid 50, so both handles sit at 50.
    if (outStart < inEnd) {
        if (mid < inEnd)
            fi = mid;
        if (outStart <= mid)
            fo = mid;
    }
    const double hi = std::max(width - 5, 5.0);
    return {std::clamp(fi, 5.0, hi), std::clamp(fo, 5.0, hi)};
}

std::function<std::optional<double>(double, double)>
musicFileTime(const MusicClipSpan &clip, double leadIn, double frontTrim, const LaneTimeWindow &window)
{
    const double lead = std::max(leadIn, 0.0);
    return [=](double x, double w) -> std::optional<double> {
        double t = 0;
        // With a column width of 1 or less, t stays 0.
        if (w > 1)
            t = window.zoomed()
                    ? window.visibleStart + x / w * std::max(window.visibleEnd - window.visibleStart, 0.01)
                    : x / w * window.duration;
        const double d = t - clip.start;
        // The clip covers the half-open range [start, start + length).
        if (d < 0 || d >= clip.length)
            return std::nullopt;
        return frontTrim + lead + d;
    };
}

double musicEnvelopeLevel(const std::vector<std::pair<double, double>> &points, double t)
{
    if (points.empty())
        return 0;
    // lo: the last point at or before t; hi: the first at or after it.
    const std::pair<double, double> *lo = &points.front(), *hi = &points.back();
    for (const auto &p : points)
        if (p.first <= t)
            lo = &p;
    for (const auto &p : points)
        if (p.first >= t) {
            hi = &p;
            break;
        }
    // Before the first point, lo and hi are both the first point and f clamps to 0. With points
    // (0, 0.2) and (10, 0.8), t 5 gives f 0.5 and level 0.5.
    const double f = std::clamp((t - lo->first) / std::max(hi->first - lo->first, 1e-9), 0.0, 1.0);
    return std::clamp(lo->second + (hi->second - lo->second) * f, 0.0, 1.0);
}
