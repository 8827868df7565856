/*
 * Maps between packet timestamps, file time and composition time for ranges laid end to end.
 * StreamClock converts timestamps to exact rational file times and back with 128-bit arithmetic,
 * so products neither overflow nor round early. Range adds the offset between its file's time line
 * and the composition's. The Builder appends ranges at a cursor, which keeps them sorted by start
 * and without gaps, and build() copies them into a new shared layout. rangeIndexAt() depends on
 * that order for its binary search.
 */
#include "platform/media/CompositionLayout.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <limits>

namespace
{

bool isPositive(const MediaTime &t)
{
    // An invalid duration fails isNumeric, so appendEmpty adds nothing.
    return t.isNumeric() && t > MediaTime::zero();
}

// Floor division for a positive divisor.
__int128 floorDiv(__int128 a, __int128 b)
{
    // C++ division truncates toward zero, so an inexact negative quotient is lowered by one.
    // Example: -7 / 2 truncates to -3, and floorDiv gives -4.
    __int128 q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}

} // namespace

CompositionLayout::StreamClock CompositionLayout::StreamClock::of(const AVStream *stream)
{
    StreamClock clock;
    if (!stream)
        return clock;
    clock.timeBaseNum = stream->time_base.num;
    clock.timeBaseDen = stream->time_base.den;
    // A stream without a start time counts from pts 0.
    clock.startPts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return clock;
}

MediaTime CompositionLayout::StreamClock::fileTime(int64_t pts) const
{
    if (!isValid() || pts == AV_NOPTS_VALUE)
        return MediaTime::invalid();
    // Example: time base 1/90000, start 1000, pts 91000 gives 90000 over a timescale of 90000,
    // which is one second.
    const __int128 value = (static_cast<__int128>(pts) - startPts) * timeBaseNum;
    // The value must fit in int64 and must not equal INT64_MIN.
    if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min() + 1)
        return MediaTime::invalid();
    return MediaTime(static_cast<int64_t>(value), timeBaseDen);
}

std::optional<int64_t> CompositionLayout::StreamClock::ptsAtOrBefore(const MediaTime &fileTime) const
{
    if (!isValid() || !fileTime.isNumeric())
        return std::nullopt;
    // pts - start = floor(value / timescale * den / num)
    const __int128 ticks = floorDiv(static_cast<__int128>(fileTime.value()) * timeBaseDen,
                                    static_cast<__int128>(fileTime.timescale()) * timeBaseNum);
    const __int128 pts = ticks + startPts;
    // The <= also rejects INT64_MIN, FFmpeg's AV_NOPTS_VALUE.
    if (pts > std::numeric_limits<int64_t>::max() || pts <= std::numeric_limits<int64_t>::min())
        return std::nullopt;
    return static_cast<int64_t>(pts);
}

MediaTime CompositionLayout::Range::fileTimeAt(const MediaTime &compositionTime) const
{
    // Not clamped: a composition time before `at` gives a file time before `start`.
    return start + (compositionTime - at);
}

MediaTime CompositionLayout::Range::compositionTime(const StreamClock &clock, int64_t pts) const
{
    const MediaTime t = clock.fileTime(pts);
    if (!t.isNumeric())
        return MediaTime::invalid();
    return at + (t - start);
}

bool CompositionLayout::Range::holds(const StreamClock &clock, int64_t pts) const
{
    if (isEmpty())
        return false;
    const MediaTime t = clock.fileTime(pts);
    // The range is half-open: a frame at exactly start + duration is outside it.
    return t.isNumeric() && t >= start && t < start + duration;
}

std::optional<int64_t> CompositionLayout::Range::streamPts(const StreamClock &clock,
                                                           const MediaTime &compositionTime) const
{
    if (isEmpty() || !compositionTime.isNumeric())
        return std::nullopt;
    return clock.ptsAtOrBefore(fileTimeAt(compositionTime));
}

void CompositionLayout::Builder::appendEmpty(const MediaTime &duration)
{
    if (!isPositive(duration))
        return;
    // An empty range has a null path and file start zero, and is placed at the cursor.
    m_ranges.push_back({QString(), MediaTime::zero(), duration, m_cursor});
    m_cursor = m_cursor + duration;
}

bool CompositionLayout::Builder::appendFile(const QString &filePath, const MediaTime &start,
                                            const MediaTime &duration)
{
    if (filePath.isEmpty() || !start.isNumeric() || !duration.isNumeric() || start < MediaTime::zero() ||
        duration < MediaTime::zero())
        return false;
    // Zero duration reports success without adding a range, so no range has zero length; rejected
    // input above leaves the cursor unchanged.
    if (duration.isZero())
        return true;
    m_ranges.push_back({filePath, start, duration, m_cursor});
    m_cursor = m_cursor + duration;
    return true;
}

std::shared_ptr<const CompositionLayout> CompositionLayout::Builder::build() const
{
    auto layout = std::make_shared<CompositionLayout>();
    layout->m_ranges = m_ranges;
    // The builder keeps its ranges, so it can go on appending and build again.
    layout->m_duration = m_cursor;
    return layout;
}

int CompositionLayout::rangeIndexAt(const MediaTime &time) const
{
    if (!time.isNumeric() || time < MediaTime::zero())
        return -1;
    // Ranges are sorted by their start; find the last one starting at or before the time.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), time,
                               [](const MediaTime &t, const Range &r) { return t < r.at; });
    if (it == m_ranges.begin())
        return -1;
    --it;
    // A time at or past the candidate's end, past the last range, gives -1.
    return time < it->end() ? int(it - m_ranges.begin()) : -1;
}

const CompositionLayout::Range *CompositionLayout::rangeAt(const MediaTime &time) const
{
    const int i = rangeIndexAt(time);
    return i < 0 ? nullptr : &m_ranges[size_t(i)];
}
