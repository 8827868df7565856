#pragma once

// The level meter's ballistics, one step per 1/60 s: the level rises at once and falls smoothly;
// the peak follows the level up, holds for 1.5 s and then sinks. Levels are on the meter scale
// 0...1, where -50 dBFS is empty and 0 dBFS full.
struct VUMeter {
    float level = 0;
    float peak = 0;
    double peakHoldAge = 0;

    // The meter position of a linear amplitude: (20 log10(a) + 50) / 50 clamped to 0...1; 0 for
    // nothing (and for anything that is not a positive number).
    static double scale(double amplitude);

    // One step. `combined` is the linear amplitude heard (music plus voice-overs, at most 1);
    // `bothFresh` says both meters measured within the last 0.1 s.
    void step(double combined, bool bothFresh, bool playing);
    void reset() { level = peak = 0, peakHoldAge = 0; }
};
