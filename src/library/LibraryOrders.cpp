/*
 * Comparisons and stable sorts for imported entries, tags and date groups. NaN import times become
 * 0 and invalid dates become the smallest instant, so every key has a place in the order before
 * stableSortedByKey or std::stable_sort uses it.
 */
#include "library/LibraryOrders.h"

#include "model/PlainStringOrder.h"
#include "model/StableKeySort.h"
#include "platform/Paths.h"
#include "platform/VolumeLayout.h"

#include <limits>

namespace
{

// A time that is not a number would be neither before nor after any other, breaking the sort.
double timeValue(double seconds)
{
    return std::isnan(seconds) ? 0.0 : seconds;
}

struct PreferenceKey {
    bool external;
    double importTime;
};

// An external entry goes first; between two entries on the same side, the later import goes first.
// For example, two internal entries imported at 100 and 200 sort as 200, then 100.
bool preferenceBefore(const PreferenceKey &a, const PreferenceKey &b)
{
    if (a.external != b.external)
        return a.external;
    return a.importTime > b.importTime;
}

PreferenceKey preferenceKey(const ImportedEventEntry &entry, const VolumeLayout &volumes)
{
    return {volumes.isOnVolume(entry.path), timeValue(entry.importTime)};
}

qint64 groupInstant(const QDateTime &date)
{
    // An invalid date becomes the smallest instant, so it sorts last when newest comes first and
    // first when oldest comes first.
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

bool newestFirst(LibrarySortOrder sortOrder)
{
    return sortOrder == LibrarySortOrder::dateNewest || sortOrder == LibrarySortOrder::folderDateNewest;
}

} // namespace

bool importTimeOrder(const ImportedEventEntry &a, const ImportedEventEntry &b)
{
    return timeValue(a.importTime) < timeValue(b.importTime);
}

QList<ImportedEventEntry> sortedByImportTime(const QList<ImportedEventEntry> &entries)
{
    return stableSortedByKey(
        entries, [](const ImportedEventEntry &entry) { return timeValue(entry.importTime); },
        [](double a, double b) { return a < b; });
}

bool importedPathPreference(const ImportedEventEntry &a, const ImportedEventEntry &b,
                            const VolumeLayout &volumes)
{
    return preferenceBefore(preferenceKey(a, volumes), preferenceKey(b, volumes));
}

QList<ImportedEventEntry> sortedByPathPreference(const QList<ImportedEventEntry> &entries,
                                                 const VolumeLayout &volumes)
{
    return stableSortedByKey(
        entries, [&volumes](const ImportedEventEntry &entry) { return preferenceKey(entry, volumes); },
        preferenceBefore);
}

bool tagLabelOrder(EventTag a, EventTag b)
{
    return a.finderLabelNumber() < b.finderLabelNumber();
}

QList<EventTag> sortedByLabel(QList<EventTag> tags)
{
    std::stable_sort(tags.begin(), tags.end(), tagLabelOrder);
    return tags;
}

EventListOrder eventListOrder(LibraryTab tab, LibrarySortOrder sortOrder, EventOrderInputs inputs)
{
    return EventListOrder(tab, sortOrder, std::move(inputs));
}

bool dateGroupOrder(const DateGroup &a, const DateGroup &b, LibrarySortOrder sortOrder)
{
    const qint64 left = groupInstant(a.date);
    const qint64 right = groupInstant(b.date);
    return newestFirst(sortOrder) ? left > right : left < right;
}

// Each group's key is computed once, and the direction is fixed before the sort rather than tested
// for each element.
QList<DateGroup> sortedDateGroups(const QList<DateGroup> &groups, LibrarySortOrder sortOrder)
{
    const bool newest = newestFirst(sortOrder);
    return stableSortedByKey(
        groups, [](const DateGroup &group) { return groupInstant(group.date); },
        [newest](qint64 a, qint64 b) { return newest ? a > b : a < b; });
}
