#pragma once

#include "model/EditSegment.h"
#include "model/MinuteDurations.h"
#include "model/PlateTrack.h"
#include "model/StoredTime.h"
#include "platform/Json.h"
#include "platform/MediaTime.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The edit state saved before minute files of an event are moved to the Trash, with what was
// trashed, so the move can be undone. Plain value.
struct TrashUndoSnapshot {
    using StoredTime = ::StoredTime;

    // The latest trash of the event, written before its first file moves: enough to finish it
    // (or undo what it began) when the program stops half way, and to carry the stored edit over
    // to the shorter event when the program stopped before the remapped edit reached the disk.
    struct Journal {
        // One minute being moved and its files, by the paths they had in the event folder.
        struct Moving {
            QString key;
            QStringList files;
            friend bool operator==(const Moving &, const Moving &) = default;
        };
        QStringList minuteKeys;     // the event's minutes when the trash started, ascending
        MinuteDurations durations;  // their lengths then (the trashed ones cannot be read later)
        QString editBefore;         // digest of the stored edit the trash remaps
        std::vector<Moving> moving; // what this trash moves
        QStringList movedKeys;      // the minutes that went (known once it ended)
        bool ended = false;         // the files are done and the outcome recorded
        QString owner;              // the process that runs it (see minutetrash::processToken)

        friend bool operator==(const Journal &, const Journal &) = default;
    };

    // The latest recovery of the event, written before its first file comes back: each file it
    // brings back, by its path in the Trash and the path it comes back to. A recovery that did
    // not end (the program stopped half way) is finished at the next open; one that ended stays
    // while the snapshot does, so a later recovery tells the files it already brought back from
    // files that went missing.
    struct Recovery {
        struct Return {
            QString trashed;
            QString back;
            friend bool operator==(const Return &, const Return &) = default;
        };
        std::vector<Return> returns;
        bool ended = false;
        QString owner; // the process that runs it (see minutetrash::processToken)

        friend bool operator==(const Recovery &, const Recovery &) = default;
    };

    std::vector<EditSegment> editSegments;
    std::vector<PlateTrack> plateTracks;
    QStringList trashedKeys;      // minute keys of the trashed minutes
    QStringList trashedFilePaths; // where the trashed files were
    std::optional<StoredTime> inPointStored;
    std::optional<StoredTime> outPointStored;
    // The minutes this snapshot's own edit was made without (trashed before it was taken, and
    // still in the Trash then); empty when it was made on the whole event.
    QStringList editWithoutKeys;
    // The event's stored edit as the latest trash or recovery left it: its digest (empty when
    // unknown, as in older records) and the minutes it was made without. A stored edit with
    // another digest was changed by the user since, and is what a recovery keeps.
    QString liveEditDigest;
    QStringList liveEditWithout;
    std::optional<Journal> journal;
    std::optional<Recovery> recovery;

    // Keys in field order; absent points, empty lists and an absent journal or recovery left out.
    Json toJson() const;
    // "editSegments", "plateTracks" and "trashedKeys" required (one malformed segment or track
    // fails the snapshot). "trashedFilePaths" missing or not an array of strings reads as an
    // empty list; a point missing or malformed reads as absent, so older snapshots still load;
    // a malformed journal or recovery reads as absent, the other added fields as empty.
    static std::optional<TrashUndoSnapshot> fromJson(const Json &value);

    friend bool operator==(const TrashUndoSnapshot &, const TrashUndoSnapshot &) = default;
};
