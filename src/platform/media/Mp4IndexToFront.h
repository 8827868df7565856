#pragma once

#include <QString>

// Moves the index ("moov") of an MP4 file written with its index at the end to just after
// the file's leading boxes, before the media data, shifting every chunk offset of the index by
// its size: a player can then start before the whole file has arrived ("optimised for network
// use"). The file is rewritten under a new temporary name in its folder and renamed over the
// original only when complete; on any failure the original is left as it was.
//
// Meant for files this program has just written (bounded reads, sizes checked). Blocks on file
// access; any thread. True when the index now stands before the media data (also when it
// already did).
namespace mp4indextofront
{
bool moveIndexToFront(const QString &path, QString *error = nullptr);
// Whether the file's index stands before its media data.
bool indexIsAtFront(const QString &path);
} // namespace mp4indextofront
