#pragma once

#include "highlights/CompilationClip.h"
#include "highlights/CompilationExportError.h"
#include "highlights/ReelComposition.h"
#include "highlights/ReelInstructionBuilder.h"
#include "model/CameraSources.h"

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

// Lays the video of one reel clip onto the reel's tracks: finds the camera files of its event
// folder, turns the camera segments into source ranges on the event's timeline, cuts the
// pieces of the minute files each range covers and places them one after another from the
// clip's start, stretched by the range's speed. A range that continues the same camera after a
// jump in the source goes onto the alternate track and is reported as a span.
//
// The clip's folder path is outside input (it comes from "compilations.json"): only regular
// files whose real path (links followed) lies inside the real event folder are opened, so a
// link to another file of the folder is used and a link leading out of it is not; a relative
// folder path finds nothing. A piece ends where the file's video track ends. Blocks on file access (headers
// only, cached); any thread, one composition per thread. Fails only with filesNotFound, before anything is
// placed.
namespace reelclips
{
using InsertResult = std::variant<std::vector<ReelTrackSpan>, CompilationExportError>;

// The camera files of one clip's event, found once per build and shared by its clips.
struct EventFiles {
    CameraSources sources;     // only files that belong to the folder (isEventFile)
    MinuteDurations durations; // the minutes' lengths
    double length = 0;         // seconds of the event's source time line (the minutes laid end to end)
    bool outsideRoots = false; // the folder lies outside every root: nothing was read
    bool anyFile() const;
};

// The names of the event's camera files the car encrypted whose keys are not here. Reads each
// file's header; blocks on file access.
QStringList lockedFiles(const EventFiles &files);

// Whether `folder` is one of `roots` or lies below one, compared by their real paths (links
// followed, "." and ".." gone; a path that names nothing is compared as written, cleaned). A
// relative path is within none. Reads no folder's entries.
bool withinRoots(const QString &folder, const QStringList &roots);

// Finds the event's camera files. The clip's folder path is outside input: a folder that is not
// absolute or lies outside every root (the library's folders) is not read at all, so a path
// such as "/" is never walked; below a root the search never leaves the folder (links to
// folders are not entered). Folders are read through `lister` (CameraSources::listFolder when
// empty). Blocks on file access.
EventFiles findEventFiles(const QString &folder, const QStringList &roots,
                          const CameraSources::FolderLister &lister = {});

// Places the clip's pieces from `files` (its event's files); filesNotFound when there are none
// (notInLibrary when the folder lay outside the roots).
InsertResult insertClipVideo(const CompilationClip &clip, const EventFiles &files,
                             ReelComposition::Track &primary, ReelComposition::Track &alternate,
                             double insertSeconds);

// Whether `file` may be opened for the event folder `folder` (see above).
bool isEventFile(const QString &folder, const QString &file);
} // namespace reelclips
