#pragma once

#include "platform/MediaTime.h"
#include "platform/media/CompositionLayout.h"

#include <limits>
#include <vector>

// One camera's frame timestamps over the part of its footage around a moment: every frame whose
// source time lies in [from, to), ascending. A window holds at most kRanges ranges, the one of its
// moment in the middle where the footage allows, so however long the footage (a week of loose
// minutes) the index kept for frame steps stays a few minutes of frames, and a footage of up to
// kRanges ranges (an event of ten minutes) fits in one window whole. A window whose ranges begin
// the composition has from = -infinity, one whose ranges end it to = +infinity: no frame lies
// beyond them. Plain value.
struct FrameSampleWindow {
    static constexpr int kRanges = 33;

    double from = -std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
    int first = 0, last = 0; // the indexes of its first and last range
    std::vector<MediaTime> times;

    // The span (times empty) of the window around a source time of a composition (past its end,
    // its last range; before its start, its first). An empty composition gives the whole time
    // line.
    static FrameSampleWindow around(const CompositionLayout &layout, const MediaTime &time);

    bool covers(double seconds) const { return from <= seconds && seconds < to; }
    bool isWhole() const
    {
        return from == -std::numeric_limits<double>::infinity() &&
               to == std::numeric_limits<double>::infinity();
    }
    // Whether a window for the moment at a source time should replace this one: the moment lies
    // outside it, or within a quarter of it from an edge that the footage goes on past, where a
    // few steps would leave it.
    bool shouldMoveFor(const CompositionLayout &layout, const MediaTime &time) const;
};
