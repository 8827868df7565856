#pragma once

#include "model/EditSegment.h"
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

    std::vector<EditSegment> editSegments;
    std::vector<PlateTrack> plateTracks;
    QStringList trashedKeys;      // minute keys of the trashed minutes
    QStringList trashedFilePaths; // where the trashed files were
    std::optional<StoredTime> inPointStored;
    std::optional<StoredTime> outPointStored;

    // Keys in field order; absent points left out.
    Json toJson() const;
    // "editSegments", "plateTracks" and "trashedKeys" required (one malformed segment or track
    // fails the snapshot). "trashedFilePaths" missing or not an array of strings reads as an
    // empty list; a point missing or malformed reads as absent, so older snapshots still load.
    static std::optional<TrashUndoSnapshot> fromJson(const Json &value);

    friend bool operator==(const TrashUndoSnapshot &, const TrashUndoSnapshot &) = default;
};
