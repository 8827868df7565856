/*
 * Lists the tracks an instruction reads and maps composition time to transition progress.
 */
#include "highlights/CompilationCompositionInstruction.h"

std::vector<int32_t> CompilationCompositionInstruction::requiredSourceTrackIDs() const
{
    if (mode.kind == Mode::crossDissolve)
        return {mode.track, mode.inTrack};
    return {mode.track};
}

float CompilationCompositionInstruction::progress(double t) const
{
    // The negated tests also send NaN to 0; origin 10 s, total 2 s and t 11 s give 0.5.
    if (!(fadeTotalDuration > 0))
        return 0.0f;
    const double p = (t - fadeOriginSeconds) / fadeTotalDuration;
    if (!(p > 0))
        return 0.0f;
    if (p >= 1)
        return 1.0f;
    return static_cast<float>(p);
}
