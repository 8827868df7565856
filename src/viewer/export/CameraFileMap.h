#pragma once

#include "model/CameraSources.h"
#include "model/MinuteDurations.h"
#include "platform/MediaTime.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <variant>
#include <vector>

// Where each minute file of one camera lies on the event's source timeline and where inside
// the file that stretch begins. Entries lie end to end from source time zero, in minute order.
struct CameraFileMap {
    struct Entry {
        std::optional<QString> path; // none for a placeholder
        MediaTime globalStart = MediaTime::zero();
        MediaTime duration = MediaTime::zero();
        MediaTime fileOffset = MediaTime::zero();
        bool isPlaceholder = false;
        // A placeholder that stands in for a file the camera has but that could not be read.
        std::optional<QString> unreadableFile{};
    };
    std::vector<Entry> entries;

    // A file's own length, or why it cannot be read (a short text, for the caller's log).
    using DurationOf = std::function<std::variant<MediaTime, QString>(const QString &path)>;

    // Lays out one camera's padded minute list. Every present file is bounded by its minute's
    // reference duration (its own when the minute has none); the first present file keeps its
    // end (its start is cut), later ones keep their start. A minute without a file becomes a
    // placeholder of its reference duration when that is known and positive, else nothing. A
    // file that cannot be measured counts as a missing minute, so one bad file never stops the
    // others: its placeholder names it (without a known length an empty placeholder, which only
    // names it). A file of `shortFiles` (one the minute's length left out
    // as far too short) that is shorter than its minute is followed by a placeholder for the
    // rest, so the camera's later minutes keep their place.
    static CameraFileMap build(const std::vector<CameraSources::PaddedEntry> &minutes,
                               const MinuteDurations &referenceDurations, const DurationOf &durationOf,
                               const std::set<QString> &shortFiles = {});
};
