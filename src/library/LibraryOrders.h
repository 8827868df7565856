#pragma once

#include "library/DateGroup.h"
#include "library/EventListOrder.h"
#include "library/EventOrderInputs.h"
#include "library/ImportedEventEntry.h"
#include "library/LibrarySortOrder.h"
#include "model/EventTag.h"
#include "model/LibraryTab.h"
#include "model/PlainStringOrder.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <concepts>

class VolumeLayout;

// The orders in which the program sorts its lists. Each order is a test of two elements that
// says whether the first comes before the second; every list is sorted with a stable sort, so
// elements that an order does not separate keep their previous relative order. The `sorted…`
// helpers do exactly that. The plain string order itself, and the order of file names built on
// it, are in model/PlainStringOrder.h.
// Pure functions, thread-safe (EventListOrder: see its header).

// Imported entries, earliest import first.
bool importTimeOrder(const ImportedEventEntry &a, const ImportedEventEntry &b);
QList<ImportedEventEntry> sortedByImportTime(const QList<ImportedEventEntry> &entries);

// Imported entries, preferred path first: when exactly one of the two lies on an external
// volume (`volumes.isOnVolume`, below any of its mount roots), that one; otherwise the later
// import. An import time that is not a number counts as 0.
bool importedPathPreference(const ImportedEventEntry &a, const ImportedEventEntry &b,
                            const VolumeLayout &volumes);
QList<ImportedEventEntry> sortedByPathPreference(const QList<ImportedEventEntry> &entries,
                                                 const VolumeLayout &volumes);

// Tags by their colour-label number: gray, green, purple, blue, yellow, red, orange.
bool tagLabelOrder(EventTag a, EventTag b);
QList<EventTag> sortedByLabel(QList<EventTag> tags);

// The order of the library window's event list for a tab and sort order (see EventListOrder).
EventListOrder eventListOrder(LibraryTab tab, LibrarySortOrder sortOrder, EventOrderInputs inputs);

// Date groups: newest date first for `dateNewest` and `folderDateNewest`, oldest first for every
// other sort order. An invalid date counts as the distant past.
bool dateGroupOrder(const DateGroup &a, const DateGroup &b, LibrarySortOrder sortOrder);
QList<DateGroup> sortedDateGroups(const QList<DateGroup> &groups, LibrarySortOrder sortOrder);

// Ascending numbers (frame rates, times). NaN, which no ordering of numbers places, comes after
// every number, so that a sort stays well-defined.
template <std::floating_point T> bool ascendingNumberOrder(T a, T b)
{
    if (std::isnan(a) || std::isnan(b))
        return !std::isnan(a) && std::isnan(b);
    return a < b;
}

template <typename Container> Container sortedAscending(Container values)
{
    std::stable_sort(values.begin(), values.end(), [](auto a, auto b) { return ascendingNumberOrder(a, b); });
    return values;
}
