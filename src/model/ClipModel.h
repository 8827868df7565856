#pragma once

#include "model/EventMetadata.h"
#include "model/TeslaCamCategory.h"

#include <QDateTime>
#include <QString>

#include <optional>

class QTimeZone;
class VolumeLayout;

// One event of the library: a folder of footage named by its start time. Every per-event
// record of the program is keyed by `cacheKey`, the standardized path of the folder.
//
// Plain value, copied freely between threads; equality and hashing cover all ten fields, so
// two records of the same folder differ when, say, the name or the offline flag differs.
struct ClipModel {
    QString id;                         // standardized path of the event folder ("." and ".." resolved)
    QString folderURL;                  // the folder path as given to make(), unchanged
    QString cacheKey;                   // same as id
    QString name;                       // custom name when one is stored, else the folder's last component
    std::optional<QDateTime> eventDate; // start time, local time: from the folder name, else (a
                                        // folder the user renamed) "event.json" or the clip files
    TeslaCamCategory category;
    std::optional<EventMetadata> eventMetadata; // absent when offline or "event.json" unusable
    bool isExternal = false;
    bool isOffline = false;
    bool isMoved = false;

    // Builds the record of a folder. `customName` is the name stored for the folder (an empty
    // stored name counts as a name). Reads "event.json" unless offline and asks `volumes`
    // whether the folder is external (also when offline). Never fails: missing information
    // leaves fields absent. Blocks on file access.
    static ClipModel make(const QString &folderURL, bool isOffline, bool isMoved,
                          const std::optional<QString> &customName, const VolumeLayout &volumes);

    // The start time in a folder name: its first 19 characters in the form
    // "yyyy-MM-dd_HH-mm-ss", read as local time; later characters are ignored. nullopt for a
    // shorter name or text that is not exactly such a date with valid fields. A wall time that
    // a daylight-saving change skips is read with the offset in force before the change.
    // Reads the machine's zone on every call.
    static std::optional<QDateTime> parseFolderDate(const QString &folderName);
    // The same in a given zone (the result carries that zone). A wall time that occurs twice
    // when clocks go back is read as the later instant.
    static std::optional<QDateTime> parseFolderDate(const QString &folderName, const QTimeZone &zone);
    // An "event.json" timestamp in one of the forms "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd_HH-mm-ss"
    // or "yyyy-MM-dd HH:mm:ss" (the whole text), read as local time; nullopt otherwise.
    static std::optional<QDateTime> parseEventTimestamp(const std::optional<QString> &text);
    // The start time of an event whose folder name carries none: the "event.json" timestamp,
    // else the stamp of the first clip file ("mp4", "mov", "ts") in name order that has one.
    // Blocks on file access.
    static std::optional<QDateTime> recordedDate(const QString &folderURL,
                                                 const std::optional<EventMetadata> &metadata);

    // External: the standardized path lies on a volume of `volumes`' mount roots, or, else, its
    // volume is known to be removable or ejectable. Unknown counts as not external.
    static bool isOnExternalVolume(const QString &folderURL, const VolumeLayout &volumes);

    friend bool operator==(const ClipModel &, const ClipModel &) = default;
};

size_t qHash(const ClipModel &clip, size_t seed = 0);
