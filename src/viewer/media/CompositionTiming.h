#pragma once

#include "model/CompositionLayout.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>

// Where a packet of a range's file lands on the composition's time line, and back.
// Player-local until the layout offers the shared mapping.
namespace composition_timing
{

struct StreamTiming {
    AVRational timeBase{1, 1};
    int64_t startPts = 0; // the stream's start time; 0 when the file names none
};

inline StreamTiming timingOf(const AVStream *stream)
{
    StreamTiming t;
    t.timeBase = stream->time_base;
    t.startPts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return t;
}

// Composition seconds of a packet or frame time stamp of the range's file.
inline double compositionSeconds(const CompositionLayout::Range &range, const StreamTiming &timing,
                                 int64_t pts)
{
    const double fileSeconds = double(pts - timing.startPts) * av_q2d(timing.timeBase);
    return range.at.seconds() + (fileSeconds - range.start.seconds());
}

// The stream time stamp of a composition time inside the range.
inline int64_t streamPts(const CompositionLayout::Range &range, const StreamTiming &timing, double seconds)
{
    const double fileSeconds = seconds - range.at.seconds() + range.start.seconds();
    return timing.startPts + int64_t(std::floor(fileSeconds / av_q2d(timing.timeBase)));
}

} // namespace composition_timing
