#pragma once

#include "platform/MediaTime.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <vector>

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
    // How many frames reading the slice should give (expectedSliceFrames); -1 when unknown. The
    // encode loop counts what falls short.
    int expectedFrames = -1;

    double effectiveSpeed() const { return speed > 0.01f ? double(speed) : 0.01; }
    MediaTime readStart() const { return localStart + lead; }
    // Output time of a source time of this slice's file.
    MediaTime outputTime(const MediaTime &sourceTime) const
    {
        return globalStart + (sourceTime - readStart()).multipliedBy(1.0 / effectiveSpeed());
    }
};

// The frames a slice should give: what its stretch of the minute should hold at the event's frame
// rate, not merely the samples its file's index kept (a damaged timing table can make the demuxer
// drop nearly all of them). `indexed` is what the index lists in the stretch (-1: unknown),
// `seconds` the stretch's length in its file, `frameRate` the event's rate (0 or less: unknown).
// An index within a frame or two (and a percent) of the stretch's due counts as exact, since
// camera files do not keep their nominal rate to the frame; below that the due count stands.
// `reorderSlack` widens that margin for streams whose index lists decode times.
inline int expectedSliceFrames(int indexed, double seconds, double frameRate, int reorderSlack = 0)
{
    if (!(frameRate > 0 && frameRate <= 240) || !std::isfinite(seconds) || seconds <= 0)
        return indexed;
    const double due = std::floor(seconds * frameRate + 1e-6);
    if (due > 1e8)
        return indexed;
    const double slack = std::max(2.0, due * 0.01) + std::max(0, reorderSlack);
    if (indexed >= 0 && double(indexed) >= due - slack)
        return indexed;
    return int(due);
}

inline bool plausibleFrameRate(double rate)
{
    return std::isfinite(rate) && rate >= 1 && rate <= 240;
}

// The rate most of the cameras' files agree on (to a hundredth of a frame per second; among
// equally many, the lowest), so one damaged file's timing table cannot set it; 0 when none is
// plausible.
inline double agreedFrameRate(const std::vector<double> &rates)
{
    std::map<long long, int> votes;
    for (const double rate : rates)
        if (plausibleFrameRate(rate))
            ++votes[std::llround(rate * 100)];
    long long best = 0;
    int most = 0;
    for (const auto &[rate, count] : votes)
        if (count > most) {
            best = rate;
            most = count;
        }
    return double(best) / 100;
}

// How long reading a slice's file may take before it is given up as a missing minute: a minute
// and four seconds per second of footage (a camera minute reads in well under a second from a
// healthy drive). Time a rendering export's reader spends waiting for room in its pipeline does
// not count.
inline std::chrono::milliseconds sliceReadBudget(const ExportSlice &slice)
{
    const double seconds = (slice.localEnd - slice.readStart()).seconds();
    const double length = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 3600.0) : 3600.0;
    return std::chrono::milliseconds(60000 + std::llround(length * 4000));
}
