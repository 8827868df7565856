#pragma once

#include <QSize>

#include <cstdint>

// What libx264 holds at the writer's settings (the veryfast preset, a 10-picture rate-control
// lookahead, three B-pictures, frame threads with the lookahead on the appending thread), and
// the number of frame threads that fits a memory budget. Pure functions apart from the page
// settings; thread-safe.
namespace EncoderMemory
{
// Bytes the encoder holds while it runs: a fixed part for the pictures its lookahead keeps, and
// per frame thread a picture being coded with its reconstruction (the reference with its
// half-pel planes). Measured at 1920 × 1440, proportional to the picture's area, in small pages.
int64_t bytesFor(QSize pictureSize, int frameThreads);

// x264's own choice of frame threads on `processors` processors (one and a half each), fewer
// when that many would take the encoder past `budgetBytes`; at least one. A budget of 0 or less
// sets no bound.
int frameThreadsWithin(QSize pictureSize, int64_t budgetBytes, int processors);

// The bytes left to the encoder of an export that is to keep to `exportBytes` resident, when the
// export itself holds `ownFixedBytes` (code, libraries, decoders) and `ownBytesPerPixel` for each
// pixel of the picture (its pools' pictures in flight). At least 1: a budget the export's own
// share uses up still bounds the encoder (to one thread) rather than setting no bound.
int64_t budgetWithin(int64_t exportBytes, int64_t ownFixedBytes, double ownBytesPerPixel, QSize pictureSize);

// The lookahead threads for an encoder on `frameThreads` frame threads (frameThreadsWithin) on
// `processors` processors: those x264 would give itself with no bound on its frame threads (one
// for every three), or one for every two of the frame threads when that is more; at most one per
// 128 rows of the picture, at least one. They split the analysis of each picture on its way in,
// about a third of x264's work at the reels' preset, which otherwise keeps the frame threads
// waiting; they share the lookahead's pictures, so they cost no memory to speak of.
int lookaheadThreadsFor(QSize pictureSize, int processors, int frameThreads);

// x264 asks the kernel for 2 MB pages for each of its large buffers, so a buffer it touches
// only in part (its bit stream buffers, the edges of a picture) is filled whole: about 4 MB
// more per frame thread at 1920 × 1440. This turns those pages off for the whole process (it
// only ever affects memory that asked for them) until usePicturesInLargePages(), and is
// inherited by child processes. False where the system refuses.
bool keepPicturesInSmallPages();

// Gives the process's large pages back, for an encoder whose searches over large pictures
// would miss the processor's address cache in small ones (about a tenth more time at 3840 ×
// 2160). False where the system refuses.
bool usePicturesInLargePages();
} // namespace EncoderMemory
