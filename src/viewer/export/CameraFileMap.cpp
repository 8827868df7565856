/*
 * Lays one camera's minute files end to end on the source timeline. `running` holds where the next
 * entry starts, and each file entry or sized placeholder moves it on by its duration. Minutes are
 * taken in order, so a placeholder keeps the later minutes in place when a file is missing,
 * unreadable or short.
 */
#include "viewer/export/CameraFileMap.h"

CameraFileMap CameraFileMap::build(const std::vector<CameraSources::PaddedEntry> &minutes,
                                   const MinuteDurations &referenceDurations, const DurationOf &durationOf,
                                   const std::set<QString> &shortFiles)
{
    CameraFileMap map;
    MediaTime running = MediaTime::zero();
    bool first = true;
    // Appends a placeholder at `running` and moves `running` past it; the zero-length note at an
    // unreadable file without a reference is the only placeholder not made here.
    auto placeholder = [&](const MediaTime &length) {
        Entry entry;
        entry.globalStart = running;
        entry.duration = length;
        entry.isPlaceholder = true;
        map.entries.push_back(entry);
        running = running + length;
    };
    for (const CameraSources::PaddedEntry &minute : minutes) {
        const auto reference = referenceDurations.find(minute.minuteKey);
        // A reference that is not numeric counts as none, so the file's own length bounds it.
        const bool hasReference = reference != referenceDurations.end() && reference->second.isNumeric();
        const bool referencePositive = hasReference && reference->second.seconds() > 0;
        if (minute.url) {
            auto measured = durationOf(*minute.url);
            if (std::holds_alternative<QString>(measured)) {
                // Kept as the minute it is for this camera: missing. Without a known length the
                // minute takes no time here, as for any missing minute.
                if (referencePositive) {
                    placeholder(reference->second);
                    // back() is the placeholder just pushed by the lambda.
                    map.entries.back().unreadableFile = *minute.url;
                } else {
                    // The note has zero duration and leaves `running` where it is, so it only
                    // names the file.
                    Entry note;
                    note.globalStart = running;
                    note.isPlaceholder = true;
                    note.unreadableFile = *minute.url;
                    map.entries.push_back(note);
                }
                continue;
            }
            const MediaTime length = std::get<MediaTime>(measured);
            const MediaTime bound = hasReference ? reference->second : length;
            const MediaTime duration = MediaTime::minimum(bound, length);
            MediaTime offset = MediaTime::zero();
            // Only the first readable file is cut at its start: a 65 s file under a 60 s reference
            // gets offset 5 s and keeps its last 60 s. An unreadable file before it leaves `first`
            // set.
            if (first)
                offset = MediaTime::maximum(MediaTime::zero(), length - duration);
            first = false;
            Entry entry;
            entry.path = minute.url;
            entry.globalStart = running;
            entry.duration = duration;
            entry.fileOffset = offset;
            map.entries.push_back(entry);
            running = running + duration;
            // A listed short file of 40 s under a 60 s reference yields a 40 s entry followed by a
            // 20 s placeholder.
            if (hasReference && shortFiles.count(*minute.url) > 0 && MediaTime::compare(duration, bound) < 0)
                placeholder(bound - duration);
        } else if (referencePositive) {
            placeholder(reference->second);
        }
    }
    return map;
}
