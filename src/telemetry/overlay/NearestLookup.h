#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

// The index of the element whose key lies nearest to `time` in a list ordered by key
// (ascending; equal keys allowed), by binary search. Of equally near elements the earliest in
// the list wins, which is what a front-to-back scan that replaces its candidate only on a
// strictly smaller distance would answer. Empty list: nothing. A time that is not a number
// gives the first element, as that scan would (no distance is smaller than NaN).
//
// `key(element)` returns the element's time in seconds. Pure; O(log n).
template <typename T, typename Key>
std::optional<size_t> nearestIndex(const std::vector<T> &items, double time, Key key)
{
    if (items.empty())
        return std::nullopt;
    if (std::isnan(time))
        return size_t{0};
    // First element not before `time`.
    const auto after =
        std::partition_point(items.begin(), items.end(), [&](const T &item) { return key(item) < time; });
    if (after == items.begin())
        return size_t{0};
    // The earliest element sharing the key of the last one before `time`.
    const double beforeKey = key(*(after - 1));
    const auto before =
        std::partition_point(items.begin(), after, [&](const T &item) { return key(item) < beforeKey; });
    if (after == items.end())
        return static_cast<size_t>(before - items.begin());
    const double dBefore = std::abs(beforeKey - time);
    const double dAfter = std::abs(key(*after) - time);
    return static_cast<size_t>((dBefore <= dAfter ? before : after) - items.begin());
}
