/*
 * Builds a composition layout by appending file and empty ranges back to back from a running
 * cursor, then finds the range under a composition time by binary search over range starts. The
 * cursor only grows and zero-length ranges are never stored, so ranges stay sorted, contiguous and
 * non-empty.
 */
#include "model/CompositionLayout.h"

#include <algorithm>

namespace
{

bool isPositive(const MediaTime &t)
{
    return t.isNumeric() && t > MediaTime::zero();
}

} // namespace

void CompositionLayout::Builder::appendEmpty(const MediaTime &duration)
{
    // Zero, negative or non-numeric gaps are dropped silently, so the cursor never moves
    // backwards.
    if (!isPositive(duration))
        return;
    m_ranges.push_back({QString(), MediaTime::zero(), duration, m_cursor});
    m_cursor = m_cursor + duration;
}

bool CompositionLayout::Builder::appendFile(const QString &filePath, const MediaTime &start,
                                            const MediaTime &duration)
{
    if (filePath.isEmpty() || !start.isNumeric() || !duration.isNumeric() || start < MediaTime::zero() ||
        duration < MediaTime::zero())
        return false;
    // A zero-length file is accepted as valid input but stores no range, keeping every stored
    // range non-empty.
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
    // The total length is the final cursor, the sum of all stored durations: a 2 s gap then a 3 s
    // file gives 5 s.
    layout->m_duration = m_cursor;
    return layout;
}

const CompositionLayout::Range *CompositionLayout::rangeAt(const MediaTime &time) const
{
    if (!time.isNumeric() || time < MediaTime::zero())
        return nullptr;
    // Ranges are sorted by their start; find the last one starting at or before the time.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), time,
                               [](const MediaTime &t, const Range &r) { return t < r.at; });
    if (it == m_ranges.begin())
        return nullptr;
    --it;
    // Ranges are contiguous, so this fails only at or past the total duration; a time equal to the
    // total gets nullptr.
    return time < it->end() ? &*it : nullptr;
}
