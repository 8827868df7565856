#pragma once

#include "library/EventMediaFiles.h"
#include "model/ClipModel.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The still picture of an event row: one frame of the front camera, at the moment the car
// recorded as the event time when the event has one, else from the middle of the footage.
struct EventThumbnail {
    QImage image;    // at most maximumSize, the frame's aspect ratio, rotation applied
    double time = 0; // seconds into `file` that were asked for (0 after the fallback)
    QString file;    // name of the file the frame comes from

    static constexpr QSize maximumSize{640, 400};
    static constexpr double toleranceSeconds = 2.0;

    // Which file and where: the last candidate (in name order) whose name's start time lies at
    // or before the event time, at the event time's distance from that start; when none does,
    // the last candidate at 0. Without an event time: the candidate at index count / 2, at half
    // its length (nullopt offset: to be measured). Candidates must not be empty.
    struct Choice {
        QString file;
        std::optional<double> offset;
    };
    static Choice choose(const QStringList &candidates, const std::optional<QDateTime> &eventTime);

    // Makes the thumbnail of an event (see the .cpp for the steps); nullopt when the folder
    // cannot be listed, holds no MP4 file or no frame can be decoded, each with its log line
    // (the same line for every empty file, so that a sink that drops repeats prints it once).
    // Blocks on file access and decoding: never on the GUI thread. Thread-safe.
    static std::optional<EventThumbnail> generate(const ClipModel &clip, const LogLine &log = printLogLine);
};
