/*
 * Pairs each sample with its time in seconds, keeping the input order, in one pre-reserved vector.
 */
#include "telemetry/overlay/TelemetryEntry.h"

std::vector<TelemetryEntry> TelemetryEntry::fromSamples(const std::vector<TelemetrySample> &samples)
{
    std::vector<TelemetryEntry> entries;
    entries.reserve(samples.size());
    for (const TelemetrySample &s : samples)
        entries.push_back({s.time.seconds(), s});
    return entries;
}
