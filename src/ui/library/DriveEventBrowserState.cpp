/*
 * Stateless helpers that the drive browser sheet uses for every decision. They group events into
 * sections, word the count and button titles, choose the body page, and compute new tick sets from
 * old ones without changing their inputs.
 */
#include "ui/library/DriveEventBrowserState.h"

#include <QStringList>

namespace driveeventbrowser
{

namespace
{
// Section order. groupedEvents leaves out events whose category is not one of these, although
// countLine and the Select All check still include them.
const QStringList kOrder{QStringLiteral("SavedClips"), QStringLiteral("SentryClips"),
                         QStringLiteral("RecentClips")};
}

// Makes one pass over the events for each category, keeping the input order within each section,
// and drops any section that ends up empty.
QList<Group> groupedEvents(const QList<DriveEventItem> &events)
{
    QList<Group> groups;
    for (const QString &category : kOrder) {
        Group group{category, {}};
        for (const DriveEventItem &item : events)
            if (item.categoryName == category)
                group.events.append(item);
        if (!group.events.isEmpty())
            groups.append(std::move(group));
    }
    return groups;
}

QString categoryTitle(const QString &category)
{
    if (category == QLatin1String("SavedClips"))
        return QStringLiteral("Saved Clips");
    if (category == QLatin1String("SentryClips"))
        return QStringLiteral("Sentry Clips");
    if (category == QLatin1String("RecentClips"))
        return QStringLiteral("Recent Clips");
    return category;
}

QString countLine(int count)
{
    // Gives, for example, "1 event found" or "3 events found", and "0 events found" for zero.
    return QString::number(count) + QStringLiteral(" event") + (count == 1 ? "" : "s") +
           QStringLiteral(" found");
}

Body body(bool isScanning, const QList<DriveEventItem> &events)
{
    if (isScanning)
        return Body::scanning;
    return events.isEmpty() ? Body::empty : Body::list;
}

QList<DriveEventItem> selectedEvents(const QList<DriveEventItem> &events, const QSet<QUuid> &selected)
{
    QList<DriveEventItem> list;
    for (const DriveEventItem &item : events)
        if (selected.contains(item.id))
            list.append(item);
    return list;
}

QString selectAllTitle(const QList<DriveEventItem> &events, const QSet<QUuid> &selected)
{
    // Compares sizes only. With 3 events and 3 ticked, the title is "Deselect All".
    return selected.size() == events.size() ? QStringLiteral("Deselect All") : QStringLiteral("Select All");
}

QSet<QUuid> toggledAll(const QList<DriveEventItem> &events, const QSet<QUuid> &selected)
{
    if (selected.size() == events.size())
        return {};
    QSet<QUuid> all;
    for (const DriveEventItem &item : events)
        all.insert(item.id);
    return all;
}

QSet<QUuid> toggled(const QSet<QUuid> &selected, const QUuid &id)
{
    QSet<QUuid> result = selected;
    // remove returns false when the id was not in the set, and then the id is added instead.
    if (!result.remove(id))
        result.insert(id);
    return result;
}

QString selectedCountText(const QSet<QUuid> &selected)
{
    return QString::number(selected.size()) + QStringLiteral(" selected");
}

QString openInPlaceTitle(int n)
{
    return QStringLiteral("Open in Place (%1)").arg(n);
}

QString importTitle(int n)
{
    return QStringLiteral("Import to Mac (%1)").arg(n);
}

bool actionsEnabled(int n)
{
    return n > 0;
}

} // namespace driveeventbrowser
