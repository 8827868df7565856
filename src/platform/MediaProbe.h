#pragma once

#include "platform/MediaTime.h"

#include <QSize>
#include <QString>

#include <optional>

// Header-only facts about a media file, read with libavformat.
//
// Opening is safe for outside files: regular files only, the "file" protocol only, and a
// demuxer whitelist (mov/mp4/m4a family for camera files). Results are cached by path,
// modification time and size, so asking twice for an unchanged file opens it once.
// Thread-safe.
struct MediaInfo {
    bool opened = false;         // the container could be opened and its header read
    MediaTime duration;          // container duration honouring edit lists; invalid when unknown
    bool hasVideo = false;       // at least one video stream
    double nominalFrameRate = 0; // of the first video stream; 0 when unknown
    QSize naturalSize;           // coded size of the first video stream
    int rotationDegrees = 0;     // display rotation of the first video stream (0, 90, 180, 270)
    QString codec;               // codec name of the first video stream ("h264", "hevc", ...)
};

class MediaProbe
{
public:
    enum class Kind { Video, Audio };

    // Probes a file; a file that cannot be opened gives opened == false and an invalid duration.
    static MediaInfo probe(const QString &path, Kind kind = Kind::Video);
    // Convenience: the duration alone (invalid when unknown).
    static MediaTime duration(const QString &path);
    // Drops every cached entry (tests that rewrite files in place).
    static void clearCache();
};
