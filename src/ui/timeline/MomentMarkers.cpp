/*
 * Projects each moment mark onto the ruler through TimelineMapping, with a gap for marks outside
 * the shown range, and hit-tests x against those positions.
 */
#include "ui/timeline/MomentMarkers.h"

#include <cmath>

namespace momentmarkers
{

std::vector<std::optional<double>> xPositions(const std::vector<TimelineMomentMark> &marks,
                                              const TimelineMapping &mapping, double width)
{
    std::vector<std::optional<double>> out;
    out.reserve(marks.size());
    const double start = mapping.shownStart(), end = mapping.shownEnd();
    for (const TimelineMomentMark &mark : marks) {
        // Both ends of the shown range are inclusive.
        if (mark.seconds < start || mark.seconds > end)
            out.emplace_back();
        else
            out.emplace_back(mapping.xPosition(mark.seconds, width));
    }
    return out;
}

std::optional<size_t> markAt(const std::vector<TimelineMomentMark> &marks, const TimelineMapping &mapping,
                             double x, double width)
{
    const auto xs = xPositions(marks, mapping, width);
    std::optional<size_t> best;
    double bestDistance = kHalfWidth;
    for (size_t i = 0; i < xs.size(); ++i) {
        if (!xs[i])
            continue;
        const double d = std::fabs(*xs[i] - x);
        // With <=, a later mark at the same distance wins and a mark exactly kHalfWidth away still
        // counts, e.g. marks at 100 and 108 with x 104 picks the second.
        if (d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace momentmarkers
