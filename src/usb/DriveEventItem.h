#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One event folder found on a drive by the drive scan: what the browser sheet lists and the
// copy of selected events receives. A plain value; `id` is new for every scan, so a selection
// made in one browse never applies to the next.
struct DriveEventItem {
    QUuid id;
    QString folderURL;                  // the event folder on the drive
    QString categoryName;               // "SavedClips", "SentryClips" or "RecentClips"
    QString name;                       // the event folder's name
    std::optional<QDateTime> eventDate; // from the first 19 characters of the name, when a date

    friend bool operator==(const DriveEventItem &, const DriveEventItem &) = default;
};
