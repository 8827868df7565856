/*
 * Cuts the edit range into export slices by walking the edit segments along a timeline on which
 * each segment takes (end − start) / speed seconds. The part of each segment inside the range is
 * mapped back to source seconds, counted from the replay start when there is one. That span is
 * then matched against the entries of the segment's camera file map. Each overlap with a real file
 * that has a video track becomes one slice. A placeholder instead moves the output position on and
 * records its unreadable file. `outputPosition` adds up the output time of everything kept, so the
 * slices come out in output order with their output start times.
 */
#include "viewer/export/ExportSliceBuilder.h"

#include <algorithm>

std::variant<std::vector<ExportSlice>, ExportError>
ExportSliceBuilder::build(QStringList *unreadableFiles) const
{
    const ExportError noSegments = ExportError::exportFailed(QStringLiteral("No video segments to export."));
    // A non-numeric bound counts as 0, so a non-numeric end always gives an empty range.
    const double inSec = rangeStart.isNumeric() ? rangeStart.seconds() : 0.0;
    const double outSec = rangeEnd.isNumeric() ? rangeEnd.seconds() : 0.0;
    // Crossed or empty range: nothing to export (a negative local range must never reach
    // the encoder).
    if (!(inSec < outSec))
        return noSegments;

    std::vector<ExportSlice> slices;
    MediaTime outputPosition = MediaTime::zero();
    double timeline = 0;
    for (const EditSegment &segment : segments) {
        const double startSec = segment.startTime.isNumeric() ? segment.startTime.seconds() : 0.0;
        // A segment without an end runs to the end of the source.
        const MediaTime end = segment.endTime.value_or(sourceDuration);
        const double endSec = end.isNumeric() ? end.seconds() : startSec;
        // Speed is held at 0.01 or more so the division below stays finite: speed 0 turns a 1 s
        // segment into 100 timeline seconds.
        const double speed = segment.speed > 0.01f ? double(segment.speed) : 0.01;
        const double tlStart = timeline;
        // Example: source 10 s to 20 s at speed 2 takes 5 timeline seconds.
        const double tlEnd = tlStart + std::max(endSec - startSec, 0.0) / speed;
        timeline = tlEnd;
        // The timeline has already moved on, so a skipped segment still shifts every later one.
        if (!(inSec < tlEnd && tlStart < outSec))
            continue;
        const double clipStart = std::max(tlStart, inSec);
        const double clipEnd = std::min(tlEnd, outSec);
        // A replay shows footage from its replay start for the length its start and end give.
        const double baseSec = segment.replaySourceStart && segment.replaySourceStart->isNumeric()
                                   ? segment.replaySourceStart->seconds()
                                   : startSec;
        // Example: tlStart 5, inSec 6, speed 2, baseSec 10 gives from = 10 + (6 − 5) × 2 = 12
        // source seconds.
        const MediaTime from = MediaTime::fromSeconds(baseSec + (clipStart - tlStart) * speed);
        const MediaTime to = MediaTime::fromSeconds(baseSec + (clipEnd - tlStart) * speed);
        const auto map = fileMaps.find(segment.cameraLabel);
        if (map == fileMaps.end() || map->second.entries.empty())
            continue;
        for (const CameraFileMap::Entry &entry : map->second.entries) {
            const MediaTime entryEnd = entry.globalStart + entry.duration;
            const bool overlaps =
                MediaTime::compare(entryEnd, from) > 0 && MediaTime::compare(entry.globalStart, to) < 0;
            // An empty placeholder only names an unreadable file at its point of the timeline.
            const bool namesPoint = entry.isPlaceholder && entry.duration.isZero() &&
                                    MediaTime::compare(entry.globalStart, from) >= 0 &&
                                    MediaTime::compare(entry.globalStart, to) < 0;
            if (!overlaps && !namesPoint)
                continue;
            const MediaTime overlapStart = MediaTime::maximum(entry.globalStart, from);
            const MediaTime overlapEnd = MediaTime::minimum(entryEnd, to);
            if (entry.isPlaceholder) {
                if (entry.unreadableFile && unreadableFiles &&
                    !unreadableFiles->contains(*entry.unreadableFile))
                    unreadableFiles->append(*entry.unreadableFile);
                // A placeholder keeps its place in the output as a gap of its overlap at the
                // segment's speed; a zero-length one adds nothing.
                outputPosition =
                    outputPosition + MediaTime::fromSeconds((overlapEnd - overlapStart).seconds() / speed);
                continue;
            }
            if (!entry.path)
                continue;
            // Without a lookup, every file counts as video without audio.
            auto tracks =
                tracksOf ? tracksOf(*entry.path) : std::variant<Tracks, QString>(Tracks{true, false});
            // One failed lookup aborts the whole build, discarding the slices made so far.
            if (auto *error = std::get_if<QString>(&tracks))
                return ExportError::exportFailed(*error);
            const Tracks found = std::get<Tracks>(tracks);
            if (!found.hasVideo)
                continue;
            ExportSlice slice;
            slice.path = *entry.path;
            // File-local times: the entry's offset in its file plus how far the overlap lies past
            // the entry's start.
            slice.localStart = entry.fileOffset + (overlapStart - entry.globalStart);
            slice.localEnd = entry.fileOffset + (overlapEnd - entry.globalStart);
            slice.globalStart = outputPosition;
            slice.hasAudio = found.hasAudio;
            slice.speed = segment.speed;
            slice.cameraLabel = segment.cameraLabel;
            slice.segmentID = segment.id;
            // The first rendered slice skips its file's first half second; the advance below
            // and the encode loop both use this one value.
            if (rendering && slices.empty() && slice.localStart.seconds() < 0.001)
                slice.lead = MediaTime(1, 2);
            // Timeline second of the first frame shown: with tlStart 0, baseSec 0, overlapStart 0,
            // lead 0.5 and speed 1, it is 0.5.
            slice.timelineStart = tlStart + (overlapStart.seconds() + slice.lead.seconds() - baseSec) / speed;
            slices.push_back(slice);
            // The lead is not shown, so it is left out of the advance: a 60 s slice with a 0.5 s
            // lead moves the output 59.5 s at speed 1.
            const double advance =
                std::max((slice.localEnd - slice.localStart).seconds() - slice.lead.seconds(), 0.0);
            outputPosition = outputPosition + MediaTime::fromSeconds(advance / speed);
        }
    }
    if (slices.empty())
        return noSegments;
    return slices;
}
