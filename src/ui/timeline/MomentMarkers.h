#pragma once

#include "ui/timeline/TimelineInputs.h"
#include "ui/timeline/TimelineMapping.h"

#include <optional>
#include <vector>

// The moment markers on the timeline's ruler: which are shown where, and which one the pointer
// is on. Pure.
namespace momentmarkers
{

// Half the width a marker is drawn and hit with, in points.
inline constexpr double kHalfWidth = 5;

// x in the ruler of each mark inside the shown range (none for one outside it: zoomed in, the
// rows show only the window).
std::vector<std::optional<double>> xPositions(const std::vector<TimelineMomentMark> &marks,
                                              const TimelineMapping &mapping, double width);

// The mark under x (the nearest within kHalfWidth); none when no mark is there.
std::optional<size_t> markAt(const std::vector<TimelineMomentMark> &marks, const TimelineMapping &mapping,
                             double x, double width);

} // namespace momentmarkers
