#pragma once

#include "platform/MediaTime.h"

#include <QString>
#include <QUuid>

#include <algorithm>

// One stretch of one minute file placed on the output timeline of an event export.
//
// `lead` is how far into `localStart` reading begins (0.5 s for a rendered first slice that
// starts at its file's first frame, else 0). The slice builder shortens the slice's advance by
// it and the encode loop reads from the same point, so the two can never disagree.
struct ExportSlice {
    QString path;                             // the minute file
    MediaTime localStart = MediaTime::zero(); // range in the file's own time
    MediaTime localEnd = MediaTime::zero();
    MediaTime globalStart = MediaTime::zero(); // output time of the slice's first frame
    bool hasAudio = false;
    float speed = 1.0f; // as stored in the segment (not limited)
    QString cameraLabel;
    QUuid segmentID;
    MediaTime lead = MediaTime::zero();
    // Edit-timeline seconds shown at the slice's first output frame (its read start): the slice
    // covers the timeline from here at one timeline second per output second, so the audio
    // lanes, which live on the timeline, are placed by it.
    double timelineStart = 0;
    // How many frames reading the slice should give, by its file's sample index (less the
    // reorder slack); -1 when unknown. The encode loop counts what falls short.
    int expectedFrames = -1;

    double effectiveSpeed() const { return speed > 0.01f ? double(speed) : 0.01; }
    MediaTime readStart() const { return localStart + lead; }
    // Output time of a source time of this slice's file.
    MediaTime outputTime(const MediaTime &sourceTime) const
    {
        return globalStart + (sourceTime - readStart()).multipliedBy(1.0 / effectiveSpeed());
    }
};
