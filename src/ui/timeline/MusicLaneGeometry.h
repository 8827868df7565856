#pragma once

#include "ui/timeline/LaneTimeWindow.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The music clip on the timeline, in timeline seconds: from `start` for `length` seconds (it may
// run past the timeline's end).
struct MusicClipSpan {
    double start = 0;
    double length = 0;
    // Where the clip stops being drawn: its end or the timeline's end, whichever comes first.
    double end(double timeline) const { return std::min(start + length, timeline); }
};
// A negative offset counts as 0 and one past the timeline puts the clip at its end; negative
// lead-in and trims count as 0.
MusicClipSpan musicClipSpan(double startOffset, double leadIn, double trimFront, double trimEnd,
                            double fileDuration, double timeline);

// The music lane's geometry for a lane `width` × `height` points: its scale, origin, levels and
// edges. Pure value.
struct MusicLaneGeometry {
    LaneTimeWindow window;
    double width = 0;
    double height = 0;

    double baseline() const { return std::max(height - 1, 5.0); }
    double usableHeight() const { return baseline() - 1; }
    // Seconds across the lane: the visible window (at least 0.01) when zoomed, else the timeline.
    double span() const;
    double laneScale() const;  // points per second
    double laneOrigin() const; // timeline time at x = 0 by the lane scale
    double timeToX(double t) const { return (t - laneOrigin()) * laneScale(); }
    double levelToY(double level) const;
    double volumeY(double volume) const { return baseline() - usableHeight() * volume; }
    double unclampedX(double t) const { return window.unclampedX(t, width); }
    // x of a span's two ends, each kept within 5...max(width - 5, 5).
    std::pair<double, double> clipEdges(double start, double length) const;
    // x of the fade-in and fade-out handles for the clip as drawn, each within 5...max(width - 5, 5).
    std::pair<double, double> fadeHandleXs(const MusicClipSpan &clip, double fadeIn, double fadeOut) const;
};

// The time in the music file shown at lane x for a lane `c` points wide, or nothing outside the
// clip: front trim + lead-in + seconds into the clip. Captures copies.
std::function<std::optional<double>(double, double)>
musicFileTime(const MusicClipSpan &clip, double leadIn, double frontTrim, const LaneTimeWindow &window);

// Level of an envelope of at least two points at time t, interpolated between its neighbours and
// kept within 0...1 (before the first point its level, after the last point its level).
double musicEnvelopeLevel(const std::vector<std::pair<double, double>> &points, double t);
