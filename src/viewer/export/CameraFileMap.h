#pragma once

#include "model/CameraSources.h"
#include "model/MinuteDurations.h"
#include "platform/MediaTime.h"

#include <QString>

#include <functional>
#include <optional>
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
    };
    std::vector<Entry> entries;

    // A file's own duration, or an error text when it cannot be read.
    using DurationOf = std::function<std::variant<MediaTime, QString>(const QString &path)>;

    // Lays out one camera's padded minute list. Every present file is bounded by its minute's
    // reference duration (its own when the minute has none); the first present file keeps its
    // end (its start is cut), later ones keep their start. A minute without a file becomes a
    // placeholder of its reference duration when that is known and positive, else nothing.
    // The first file that cannot be measured fails the whole build with its text.
    static std::variant<CameraFileMap, QString> build(const std::vector<CameraSources::PaddedEntry> &minutes,
                                                      const MinuteDurations &referenceDurations,
                                                      const DurationOf &durationOf);
};
