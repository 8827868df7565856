#pragma once

#include "telemetry/TelemetrySample.h"

#include <optional>
#include <span>

// Finding the sample of a moment. Pure and thread-safe.
namespace telemetrylookup
{

// The index of the sample whose time lies nearest to `seconds` in a list in time order, by
// binary search; on equal distances the earlier sample wins. Nothing for an empty list or a
// time that is not finite. Samples with an invalid time count as lying infinitely far away.
std::optional<size_t> nearestSampleIndex(std::span<const TelemetrySample> samples, double seconds);

// The nearest sample when it lies less than `maxDistance` seconds away.
const TelemetrySample *nearestSample(std::span<const TelemetrySample> samples, double seconds,
                                     double maxDistance);

// The map refresh interval to use: the stored value, or 0.5 s when it is absent, not finite or
// not above 0 (such a value would give no finite step count).
double usableMapRefreshInterval(std::optional<double> stored);

} // namespace telemetrylookup
