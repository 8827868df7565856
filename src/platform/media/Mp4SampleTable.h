#pragma once

#include "platform/ByteSource.h"

#include <QString>

#include <cstdint>
#include <optional>

// What the movie header of an MP4/MOV file says about one track's sample table, read with
// bounded pread() calls (the header is read whole only up to a cap; a larger one, a missing
// one or any damage reads as "unknown").
//
// The frame index uses it to decide whether a track's presentation times can be taken from
// the demuxer's sample index without reading any sample data: that holds when the track stores
// no composition offsets (so every sample is presented at its decode time) and the file is not
// fragmented (so the header lists every sample). Thread-safe; blocks on file access.
//
// It also tells whether a file's headers claim more than the file can hold, before a demuxer
// builds its sample index from them: libavformat trusts a sample count and allocates, and walks,
// that many index entries, so a few hundred bytes of header can cost gigabytes and minutes.
namespace Mp4SampleTable
{
// True only when the file's movie header was read, is not fragmented, holds the track with
// this ID, and that track has no composition-offset table.
bool presentsAtDecodeTimes(const QString &path, uint32_t trackId);

// What the movie header and every movie fragment of a file claim, summed over all tracks.
struct Claims {
    bool isoMedia = false;     // a movie, fragment or other header box was found among the top-level boxes
    uint64_t samples = 0;      // samples the headers announce (saturating)
    uint64_t indexEntries = 0; // entries a demuxer's sample index takes for them, every edit
                               // that shows media counted (saturating)
    // Positive evidence that the headers cannot be trusted (a table that does not fit inside its
    // box, a header too large to check); empty when there is none. Damage that merely ends the
    // walk (a box cut short by the end of the file) is not evidence: the demuxer copes with it.
    QString problem;
    // Where the run of padding boxes ("free", "skip", "wide") that ends the file begins: nothing
    // past it is read by anyone. The source's size when the file does not end in padding, or the
    // walk did not reach its end cleanly.
    uint64_t trailingPaddingAt = 0;
};

// More index entries than this are refused whatever the file's size: about 160 MB of demuxer
// index at most, and a day of 48 kHz AAC or 38 hours of 30 fps video.
inline constexpr uint64_t kMaxIndexEntries = uint64_t(1) << 22;
// Below that, a file may index what a long recording of any plausible rate takes (an hour of
// 60 fps video with 48 kHz AAC sound) and one more entry for every 16 bytes it holds: a file
// that has its samples pays for their entries with its size, one that repeats a few samples
// with a long edit list does not.
inline constexpr uint64_t kPlausibleIndexEntries = 3600 * (60 + 47);
inline constexpr uint64_t kBytesPerExtraIndexEntry = 16;
// Movie and fragment headers are read whole up to this size; a larger one is refused.
inline constexpr uint64_t kMaxHeaderBytes = uint64_t(32) << 20;

// Walks the top-level boxes of the source and reads the headers it finds, in bounded reads:
// every box the demuxer reads as a header or table, at any depth, as the demuxer reads it (a
// child longer than its parent cut at the parent's end). Padding and media data are skipped
// whatever their number, with reads in proportion to the file's size. Memory stays within one
// header (kMaxHeaderBytes) whatever the file claims.
Claims readClaims(ByteSource &source);

// The most index entries a file of this size may claim (at most kMaxIndexEntries).
uint64_t maxIndexEntries(uint64_t fileSize);

// Why a demuxer must not be given a file with these claims and this size, or nothing when it
// may: a problem above, more samples than the file has bytes (every sample takes at least one),
// or more index entries than maxIndexEntries(fileSize) (edits times samples: an edit list
// repeating its media counts every repeat). Files that are no MP4/MOV are never refused.
std::optional<QString> refusal(const Claims &claims, uint64_t fileSize);
} // namespace Mp4SampleTable
