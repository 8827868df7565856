#pragma once

#include "highlights/CompilationClip.h"
#include "highlights/CompilationExportError.h"
#include "highlights/ReelComposition.h"
#include "highlights/ReelInstructionBuilder.h"

#include <QString>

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

InsertResult insertClipVideo(const CompilationClip &clip, ReelComposition::Track &primary,
                             ReelComposition::Track &alternate, double insertSeconds);

// Whether `file` may be opened for the event folder `folder` (see above).
bool isEventFile(const QString &folder, const QString &file);
} // namespace reelclips
