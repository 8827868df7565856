/*
 * Finds the sample nearest a moment in a time-ordered list with two binary searches: one for the
 * moment itself, one to step back to the first of several samples sharing a time. nearestSample
 * then applies a distance limit to that index, and usableMapRefreshInterval supplies a fallback
 * interval.
 */
#include "telemetry/TelemetryLookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace telemetrylookup
{

namespace
{
double secondsOf(const TelemetrySample &sample)
{
    // An invalid time counts as infinitely late, so such samples sort after every finite moment in
    // both searches.
    if (!sample.time.isValid())
        return std::numeric_limits<double>::infinity();
    return sample.time.seconds();
}
} // namespace

std::optional<size_t> nearestSampleIndex(std::span<const TelemetrySample> samples, double seconds)
{
    if (samples.empty() || !std::isfinite(seconds))
        return std::nullopt;
    // First sample at or after the moment; the nearest is it or the one before it.
    const auto after = std::partition_point(samples.begin(), samples.end(),
                                            [&](const TelemetrySample &s) { return secondsOf(s) < seconds; });
    // Samples 1, 2, 2, 4 s and a moment of 2.5 s give index 3, the sample at 4 s.
    const size_t index = size_t(after - samples.begin());
    // Among samples of one time the first is the earlier one.
    auto firstOfItsTime = [&](size_t i) {
        const double t = secondsOf(samples[i]);
        return size_t(std::partition_point(samples.begin(), samples.begin() + ptrdiff_t(i),
                                           [&](const TelemetrySample &s) { return secondsOf(s) < t; }) -
                      samples.begin());
    };
    // Every sample lies before the moment, so the last sample's time is finite.
    if (index == samples.size())
        return firstOfItsTime(samples.size() - 1);
    // The moment is at or before the first sample, which is already the first of its time.
    if (index == 0)
        return 0;
    // In the 2.5 s example, before = 0.5 and behind = 1.5, so firstOfItsTime(2) steps back to
    // index 1. An invalid sample at `index` makes behind infinite, so the earlier sample wins.
    const double before = seconds - secondsOf(samples[index - 1]);
    const double behind = secondsOf(samples[index]) - seconds;
    // Equal distances: the earlier one.
    return before <= behind ? firstOfItsTime(index - 1) : index;
}

const TelemetrySample *nearestSample(std::span<const TelemetrySample> samples, double seconds,
                                     double maxDistance)
{
    const auto index = nearestSampleIndex(samples, seconds);
    if (!index)
        return nullptr;
    const TelemetrySample &sample = samples[*index];
    const double distance = std::abs(secondsOf(sample) - seconds);
    // The test is strict: a maxDistance of 0, or a sample with an invalid time, gives nothing.
    return distance < maxDistance ? &sample : nullptr;
}

double usableMapRefreshInterval(std::optional<double> stored)
{
    // NaN fails isfinite; zero or negative values fail the last test.
    if (!stored || !std::isfinite(*stored) || *stored <= 0)
        return 0.5;
    return *stored;
}

} // namespace telemetrylookup
