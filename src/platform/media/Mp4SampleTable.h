#pragma once

#include <QString>

#include <cstdint>

// What the movie header of an MP4/MOV file says about one track's sample table, read with
// bounded pread() calls (the header is read whole only up to a cap; a larger one, a missing
// one or any damage reads as "unknown").
//
// The frame index uses it to decide whether a track's presentation times can be taken from
// the demuxer's sample index without reading any sample data: that holds when the track stores
// no composition offsets (so every sample is presented at its decode time) and the file is not
// fragmented (so the header lists every sample). Thread-safe; blocks on file access.
namespace Mp4SampleTable
{
// True only when the file's movie header was read, is not fragmented, holds the track with
// this ID, and that track has no composition-offset table.
bool presentsAtDecodeTimes(const QString &path, uint32_t trackId);
} // namespace Mp4SampleTable
