#pragma once

#include "sample/SampleFootage.h"

#include <QString>

// A folder of loose RecentClips minutes of one second each, with 36 telemetry samples a minute:
// quick to write and to decode. Empty when it could not be written.
inline QString writeShortRecentClips(const QString &root, int minutes)
{
    sample::RecentClipsSpec spec;
    spec.minutes = minutes;
    spec.secondsPerMinute = 1;
    spec.samplesPerMinute = 36;
    return sample::writeRecentClips(root, spec);
}
