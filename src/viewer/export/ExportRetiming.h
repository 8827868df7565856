#pragma once

#include "platform/MediaTime.h"

// Moves the timing of one sample read from a slice's file to its place in the exported file:
// map(t) = globalStart + (t - readStart) / max(speed, 0.01); durations scale by the same
// factor. Only timing changes, so audio at speed s plays its samples 1/s as far apart.
struct ExportRetiming {
    MediaTime readStart = MediaTime::zero();
    MediaTime globalStart = MediaTime::zero();
    float speed = 1.0f;

    double factor() const { return 1.0 / (speed > 0.01f ? double(speed) : 0.01); }
    // An invalid time (a sample without a decode time) stays invalid.
    MediaTime map(const MediaTime &t) const;
    MediaTime mapDuration(const MediaTime &d) const;

    // The same on integer ticks of a stream time base (num/den); AV_NOPTS-like values
    // (INT64_MIN) stay as they are. Used on packets.
    int64_t mapTicks(int64_t ticks, int num, int den) const;
    int64_t mapDurationTicks(int64_t ticks) const;
};
