#pragma once

#include <vector>

// Maps a reel clip's output time to its event's source time, span by span: each span covers
// `tlDuration` seconds of clip time (spans laid end to end from 0) and plays source seconds from
// `sourceBase` at `rate`, marked as replay or not. Plain value.
struct CompilationTimestampMap {
    struct Span {
        double tlStart = 0;
        double tlDuration = 0;
        double sourceBase = 0;
        double rate = 1;
        bool isReplay = false;
    };

    std::vector<Span> spans;
    double totalDuration = 0;

    struct Result {
        double sourceSeconds = 0;
        bool isReplay = false;
    };
    // In the first span whose running end (the sum of `tlDuration` so far) lies beyond
    // `clipTime`: sourceBase + (clipTime − the span's running start) × rate and its replay mark.
    // Past the last span: the last span extended at its rate, not a replay; no spans: 0.
    Result lookup(double clipTime) const;
};
