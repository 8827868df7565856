#pragma once

#include "platform/MediaTime.h"
#include "platform/media/CompositionLayout.h"

#include <atomic>
#include <chrono>
#include <vector>

// The source times of every video frame of a composition, read from the files' packet
// timestamps alone (nothing is decoded; for camera files not even the packets are read, see
// Source) and placed with the composition's own mapping, so an
// entry is the time at which the player shows that frame.
//
// A frame is listed when its presentation begins inside the used part of its range; packets
// the container's edit list cuts away are not. Ranges are read in order, each file opened
// safely (MediaInput); a file that cannot be opened or has no video contributes nothing and
// the ranges after it keep their times. Blocks on file access; run it off the GUI thread. Any
// thread; no shared state.
namespace FrameTimestampIndex
{
// Where the timestamps come from. automatic: from the demuxer's sample index, filled from the
// file's header alone, when the file's track presents every sample at its decode time (no
// composition offsets, not fragmented: the cameras' files), else from every packet; packets:
// always from the packets, reading all sample data (the reference the other is tested against).
enum class Source { automatic, packets };

// How long reading one file's packets may take; a file that keeps it busy longer (a hostile one,
// a failing drive) contributes nothing, as one that cannot be opened.
inline constexpr std::chrono::milliseconds kFileDeadline{30000};

// Entries ascending (equal times may repeat); empty when cancelled (cancel set to true from
// another thread ends the build soon after).
std::vector<MediaTime> build(const CompositionLayout &layout, const std::atomic<bool> *cancel = nullptr,
                             Source source = Source::automatic);
// The entries whose times lie in [fromSeconds, toSeconds) (either bound may be infinite): only
// the files of the ranges that overlap it are read.
std::vector<MediaTime> build(const CompositionLayout &layout, double fromSeconds, double toSeconds,
                             const std::atomic<bool> *cancel = nullptr, Source source = Source::automatic);
} // namespace FrameTimestampIndex
