#pragma once

// The time mapping the audio lanes draw and hit-test with: the timeline's length, its zoom and the
// visible window, all in timeline seconds. Pure value; x positions are points from a row's left
// edge for a row `width` points wide.
struct LaneTimeWindow {
    double duration = 0; // timeline length T
    double zoom = 1;     // 1 or less shows the whole timeline
    double visibleStart = 0;
    double visibleEnd = 0;

    bool zoomed() const { return zoom > 1; }
    // Seconds shown across a row: the visible window (at least 0.01) when zoomed, else T.
    double span() const;
    // x of a timeline time, kept within 0...width; the time is taken at the timeline's 1/600 s
    // resolution first. Outside the shown range it pins to the row's ends.
    double xPosition(double seconds, double width) const;
    // The inverse of xPosition: timeline seconds at x (0 for rows 1 point wide or less).
    double timelineSeconds(double x, double width) const;
    // x of a timeline time without pinning it to the row (0 for rows 1 point wide or less).
    double unclampedX(double seconds, double width) const;
};
