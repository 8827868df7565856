#pragma once

#include "model/CameraSources.h"
#include "model/PlateTrack.h"

#include <QString>

#include <cstdint>
#include <vector>

// The status texts an event export shows while it encodes (ExportProgress has its progress).
namespace ExportProgressText
{
// The status after `done` of `total` slices, the last finished one from `cameraLabel`: the
// next clip, or "Finalizing…" after the last.
QString sliceFinished(int done, int total, const QString &cameraLabel, bool blurLicensePlates,
                      const std::vector<PlateTrack> &plateTracks);

// The status when encoding begins: "Encoding video (blurring 2 plates, 7 keyframes)…" or
// "Encoding video…".
QString encodingStarted(bool blurLicensePlates, const std::vector<PlateTrack> &plateTracks);

// "2 of 14 clips could not be read: NAME, NAME" (up to three names, then "…"); empty when
// none was skipped.
QString skippedClips(int skipped, int total, const QStringList &names);

// A mosaic's: "2 of 12 camera files could not be read, wholly or in part: NAME, NAME" (up to
// three names, then "…"); empty when every one was read.
QString unreadableCameraFiles(int unreadable, int total, const QStringList &names);

// A mosaic that found no memory for its pictures: "There was not enough memory for the mosaic's
// pictures at 3840 × 2160. Choose a smaller size, or close other programs, and export again."
QString mosaicOutOfMemory(int width, int height);

// A mosaic's: "40 of 720 camera pictures in the range could not be read; their tiles show "No
// Footage" there."; empty when none is missing.
QString missingCameraPictures(int64_t missing, int64_t expected);

// What was done about a camera file whose own length was set aside, e.g. "NAME: the length in
// its header (5.4e-05 s) does not match its pictures (4.97 s); the pictures' length is used."
QString oddLength(const CameraSources::OddLength &odd);

// "3 of 144 copied frames that were checked could not be decoded and may not play: NAME, …";
// empty when none is damaged.
QString undecodable(int damaged, int checked, const QStringList &names);

// "12 of 300 frames in the range could not be read and are missing from the video."; empty
// when none is missing.
QString missingFrames(int missing, int expected);
} // namespace ExportProgressText
