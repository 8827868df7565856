#include "highlights/CompilationTimestampMap.h"

CompilationTimestampMap::Result CompilationTimestampMap::lookup(double clipTime) const
{
    double start = 0;
    for (const Span &span : spans) {
        const double end = start + span.tlDuration;
        if (end > clipTime)
            return {span.sourceBase + (clipTime - start) * span.rate, span.isReplay};
        start = end;
    }
    return {totalDuration, false};
}
