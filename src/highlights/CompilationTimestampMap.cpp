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
    // Past the last span the clip still shows that span's footage running on (material cut
    // short, rounding): extend it rather than jump to a time the event never had.
    if (spans.empty())
        return {0, false};
    const Span &last = spans.back();
    return {last.sourceBase + (clipTime - (start - last.tlDuration)) * last.rate, false};
}
