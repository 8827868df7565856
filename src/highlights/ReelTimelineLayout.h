#pragma once

#include "highlights/Compilation.h"
#include "highlights/CompilationTimestampMap.h"

#include <QColor>
#include <QSize>

#include <vector>

// Lays a highlight reel out on its timeline: how long each clip lasts, where it starts and
// ends, how far it overlaps its predecessor, the intro and outro fades, and how reel time of a
// clip maps back to its event's source time. Pure computation over the reel's numbers.
//
// Overlaps are first limited one at a time by the neighbours' output durations; then, so that
// no two clips ever overlap on one track and no two instructions overlap, each join is capped by
// what its outgoing clip has left after its own incoming overlap (after the intro for the first
// clip), and the outro by what the last clip has left after its incoming overlap.
struct ReelTimelineLayout {
    std::vector<double> outputDurations;
    std::vector<double> meanSpeeds;
    std::vector<CompilationTimestampMap> timestampMaps;
    std::vector<double> overlaps; // T(i): how far clip i overlaps clip i − 1; 0 for the first
    std::vector<double> starts;
    std::vector<double> ends;
    std::vector<double> sourceOffsets; // source = offset + reel time × mean speed
    double introLength = 0;
    double outroLength = 0;
    QColor introColour = Qt::black;
    QColor outroColour = Qt::black;

    static ReelTimelineLayout make(const Compilation &compilation);
    static CompilationTimestampMap timestampMap(const CompilationClip &clip);
    // Width 1920 and the even height that keeps the first track's aspect (1244 without a size).
    static QSize renderSize(QSize naturalSize);
    // The whole frames per second of a track's nominal rate: rounded half away from zero; a rate
    // that is not a number or lies outside 1-240 counts as 30.
    static int frameTimescale(double nominalFrameRate);
    double totalDuration() const { return ends.empty() ? 0 : ends.back(); }
};
