#pragma once

#include "usb/DriveEventItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

// What the drive event browser sheet shows and does, as pure functions of the manager's list
// and the sheet's ticked set, so every decision is tested without a screen.
namespace driveeventbrowser
{

struct Group {
    QString category;
    QList<DriveEventItem> events;
    friend bool operator==(const Group &, const Group &) = default;
};

enum class Body { scanning, empty, list };

// The list grouped by category in list order, groups in the order Saved, Sentry, Recent;
// categories without events, and names outside these three, are left out.
QList<Group> groupedEvents(const QList<DriveEventItem> &events);
// "Saved Clips", "Sentry Clips", "Recent Clips"; any other name is its own title.
QString categoryTitle(const QString &category);
// "1 event found", "0 events found", "12 events found".
QString countLine(int count);
Body body(bool isScanning, const QList<DriveEventItem> &events);

// The ticked items in list order.
QList<DriveEventItem> selectedEvents(const QList<DriveEventItem> &events, const QSet<QUuid> &selected);
// "Deselect All" when every item is ticked (by count), else "Select All".
QString selectAllTitle(const QList<DriveEventItem> &events, const QSet<QUuid> &selected);
// Select All / Deselect All: empties the set when the counts match, else ticks every item.
QSet<QUuid> toggledAll(const QList<DriveEventItem> &events, const QSet<QUuid> &selected);
// A row click or its checkbox: removes the id when present, else inserts it.
QSet<QUuid> toggled(const QSet<QUuid> &selected, const QUuid &id);
QString selectedCountText(const QSet<QUuid> &selected); // "3 selected"
QString openInPlaceTitle(int n);                        // "Open in Place (3)"
QString importTitle(int n);                             // "Import to Mac (3)"
bool actionsEnabled(int n);

} // namespace driveeventbrowser
