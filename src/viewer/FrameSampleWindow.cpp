/*
 * Both functions map a time to a range through frameWindowRangeAt: around centres a window of up
 * to kRanges ranges on it, and shouldMoveFor checks it against the current window's edges.
 */
#include "viewer/FrameSampleWindow.h"

#include <algorithm>
#include <cmath>

namespace
{

// A time in no range maps to the last range when at or past the end, otherwise (before the start
// or non-numeric) to the first.
int frameWindowRangeAt(const CompositionLayout &layout, const MediaTime &time)
{
    const int last = int(layout.ranges().size()) - 1;
    const int index = layout.rangeIndexAt(time);
    if (index >= 0)
        return index;
    return time.isNumeric() && time >= layout.duration() ? last : 0;
}

} // namespace

FrameSampleWindow FrameSampleWindow::around(const CompositionLayout &layout, const MediaTime &time)
{
    FrameSampleWindow window;
    const auto &ranges = layout.ranges();
    const int count = int(ranges.size());
    if (count == 0)
        return window;
    // With 100 ranges, moment in range 50: first = clamp(34, 0, 67) = 34, last = 66. Moment in
    // range 90: first = 67, last = 99, and `to` stays infinite.
    window.first =
        std::clamp(frameWindowRangeAt(layout, time) - kRanges / 2, 0, std::max(0, count - kRanges));
    window.last = std::min(count - 1, window.first + kRanges - 1);
    if (window.first > 0)
        window.from = ranges[size_t(window.first)].at.seconds();
    if (window.last < count - 1)
        window.to = ranges[size_t(window.last)].end().seconds();
    return window;
}

bool FrameSampleWindow::shouldMoveFor(const CompositionLayout &layout, const MediaTime &time) const
{
    if (isWhole())
        return false;
    if (!covers(time.seconds()))
        return true;
    const int index = frameWindowRangeAt(layout, time);
    // Eight ranges for kRanges = 33.
    const int margin = kRanges / 4;
    return (std::isfinite(from) && index - first < margin) || (std::isfinite(to) && last - index < margin);
}
