#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// What the orders of the library's event list read besides the events themselves, gathered by
// the caller so that the orders stay pure. Every map is keyed by the standardized path of an
// event folder. Plain value (the maps are implicitly shared, so copies are cheap).
struct EventOrderInputs {
    // The opened marks ("OpenedEventPaths") and imported marks ("ImportedEventPaths"): seconds
    // since 1970. An event without an entry counts as 0.
    QHash<QString, double> openedTimes;
    QHash<QString, double> importedTimes;
    // Creation dates of the event folders. A missing or invalid entry counts as the distant past.
    QHash<QString, QDateTime> folderCreationDates;
    // The locale of the name orders, an ICU locale identifier such as "en_US" or "sv_SE";
    // empty for the process's default locale.
    QString collationLocale;
};
