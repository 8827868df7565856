#pragma once

#include "platform/MediaInput.h"
#include "platform/MediaTime.h"

#include <QSize>
#include <QString>

#include <optional>

struct AVStream;

// Header-only facts about a media file, read with libavformat.
//
// Opening is safe for outside files (see MediaInput): regular files only, the "file" protocol
// only, and a demuxer whitelist (mov/mp4/m4a family for camera files, plus common audio formats
// for Kind::Audio). Results are cached by path, kind, modification time, size and inode, so
// asking twice for an unchanged file opens it once. Thread-safe; blocks on file access.
struct MediaInfo {
    bool opened = false;         // the container could be opened and its header read
    MediaTime duration;          // the length a player plays, honouring edit lists; invalid when unknown
    bool hasVideo = false;       // at least one video stream (cover pictures do not count)
    MediaTime videoDuration;     // the first video stream's own length; invalid when unknown
    double nominalFrameRate = 0; // of the first video stream; 0 when unknown
    QSize naturalSize;           // coded size of the first video stream
    int rotationDegrees = 0;     // clockwise display rotation of the first video stream (0, 90, 180, 270)
    QString codec;               // codec name of the first video stream ("h264", "hevc", ...)
    // How long the first video stream's samples last by the container's sample index: their
    // number times their median spacing (edit list applied), so what a player can really show
    // whatever the header's durations say, and not stretched by one damaged sample time.
    // Invalid when the index lists fewer than two samples.
    MediaTime sampleSpan;
};

class MediaProbe
{
  public:
    using Kind = MediaInput::Kind;

    // Probes a file; a file that cannot be opened gives opened == false and an invalid duration.
    // The duration is expressed in the first video stream's time base when that is exact, else
    // at timescale 600.
    static MediaInfo probe(const QString &path, Kind kind = Kind::Video);
    // Convenience: the duration alone (invalid when unknown).
    static MediaTime duration(const QString &path);
    // Drops every cached entry (tests that rewrite files in place).
    static void clearCache();
    // Number of times a file was actually opened since start (tests of the cache).
    static int openCount();
    // The clockwise quarter turns (0, 90, 180, 270) of an open stream's display matrix; 0 without
    // one, for a null stream or for a matrix that does not turn.
    static int rotationDegrees(const AVStream *stream);
};
