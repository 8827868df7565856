#pragma once

#include <QList>

#include <algorithm>
#include <numeric>
#include <type_traits>
#include <vector>

// Sorting a list by a key computed once per element (instead of once per comparison), with the
// standard stable sort: elements whose keys `before` does not separate keep their order.
// `keyOf(element)` makes the key; `before(keyA, keyB)` must be a strict weak order.
template <typename T, typename KeyOf, typename Before>
QList<T> stableSortedByKey(const QList<T> &elements, KeyOf keyOf, Before before)
{
    using Key = std::decay_t<std::invoke_result_t<KeyOf &, const T &>>;
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(elements.size()));
    for (const T &element : elements)
        keys.push_back(keyOf(element));

    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return before(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
    });

    QList<T> sorted;
    sorted.reserve(elements.size());
    for (qsizetype index : order)
        sorted.append(elements.at(index));
    return sorted;
}
