#pragma once

#include "telemetry/TelemetrySample.h"

#include <vector>

// One telemetry sample of an event export with its time on the source timeline in seconds,
// prepared once per export so the per-frame lookup compares plain numbers. Lists of entries
// are in ascending `sourceTime`, as the samples are.
struct TelemetryEntry {
    double sourceTime = 0;
    TelemetrySample sample;

    // The entries of `samples` (in time order), each at its time in seconds.
    static std::vector<TelemetryEntry> fromSamples(const std::vector<TelemetrySample> &samples);
};
