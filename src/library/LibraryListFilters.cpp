/*
 * Each filter hands one predicate to keepIf, which copies the passing elements into a new list in
 * input order; the filters differ only in the test applied.
 */
#include "library/LibraryListFilters.h"

#include "platform/Paths.h"

namespace
{

// An empty input gives an empty list; elements are tested once each, in order.
template <typename T, typename Keep> QList<T> keepIf(const QList<T> &elements, Keep keep)
{
    QList<T> kept;
    for (const T &element : elements)
        if (keep(element))
            kept.append(element);
    return kept;
}

} // namespace

QStringList pathsPresent(const QStringList &paths, const QSet<QString> &set)
{
    return keepIf(paths, [&set](const QString &path) { return set.contains(path); });
}

QStringList pathsNotIn(const QStringList &paths, const QSet<QString> &set)
{
    return keepIf(paths, [&set](const QString &path) { return !set.contains(path); });
}

QList<ClipModel> onlineEvents(const QList<ClipModel> &events)
{
    return keepIf(events, [](const ClipModel &clip) { return !clip.isOffline; });
}

QList<ClipModel> eventsNotInRecord(const QList<ClipModel> &events, const QHash<QString, double> &record)
{
    return keepIf(events, [&record](const ClipModel &clip) {
        // Only the standardized path is looked up, so record keys must be standardized too or they
        // never match.
        return !record.contains(paths::standardized(clip.folderURL));
    });
}

QList<ClipModel> eventsWithoutFolderName(const QList<ClipModel> &events, const QSet<QString> &names)
{
    return keepIf(events, [&names](const ClipModel &clip) {
        // The raw last component is used, so a trailing slash or "." in folderURL changes the name
        // compared.
        return !names.contains(paths::lastComponent(clip.folderURL));
    });
}
