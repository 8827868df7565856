/*
 * Maps times and durations from a slice's file to the output timeline. Raw stream ticks go through
 * seconds and back, so they use the same factor.
 */
#include "viewer/export/ExportRetiming.h"

#include <cmath>
#include <cstdint>

MediaTime ExportRetiming::map(const MediaTime &t) const
{
    if (!t.isNumeric())
        return t;
    return globalStart + (t - readStart).multipliedBy(factor());
}

MediaTime ExportRetiming::mapDuration(const MediaTime &d) const
{
    return d.isNumeric() ? d.multipliedBy(factor()) : d;
}

int64_t ExportRetiming::mapTicks(int64_t ticks, int num, int den) const
{
    if (ticks == INT64_MIN || num <= 0 || den <= 0)
        return ticks;
    // With num/den 1/90000, both starts 0 and speed 2: 90000 ticks is 1 s, mapped to 0.5 s, which
    // returns 45000.
    const double seconds = double(ticks) * num / den;
    const double mapped = globalStart.seconds() + (seconds - readStart.seconds()) * factor();
    return std::llround(mapped * den / num);
}

int64_t ExportRetiming::mapDurationTicks(int64_t ticks) const
{
    return ticks <= 0 ? ticks : std::llround(double(ticks) * factor());
}
