/*
 * Computes a reel's timeline in one pass: per-clip output durations, mean speeds and timestamp
 * maps first, then the intro length, each join's overlap, the outro, and last the starts, ends and
 * source offsets, since each start depends on the previous start and on the clip's own overlap.
 * renderSize and frameTimescale are standalone helpers for the output format.
 */
#include "highlights/ReelTimelineLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
QColor fadeColour(ClipTransition transition)
{
    // Only whiteFlash fades to white; every other transition, cut included, gets black.
    return transition == ClipTransition::whiteFlash ? QColor(255, 255, 255) : QColor(0, 0, 0);
}
} // namespace

CompilationTimestampMap ReelTimelineLayout::timestampMap(const CompilationClip &clip)
{
    CompilationTimestampMap map;
    const double length = std::max(0.0, clip.outSeconds - clip.inSeconds);
    // Without segments the clip plays at normal rate: one span from In lasting Out − In.
    if (!clip.hasSegments()) {
        map.spans.push_back({0, length, clip.inSeconds, 1.0, false});
        map.totalDuration = length;
        return map;
    }
    double sum = 0;
    for (const CompilationClip::Range &range : clip.activeRanges()) {
        // Each active range's reel length is its source length over its rate: 4 s of source at 2×
        // spans 2 s.
        const double rate = ClipCameraSegment::effectiveSpeed(range.speed);
        const double duration = range.length() / rate;
        map.spans.push_back({sum, duration, range.srcStart, rate, range.isReplay});
        sum += duration;
    }
    // The total is never shorter than Out − In, even when fast ranges sum to less.
    map.totalDuration = std::max(sum, length);
    return map;
}

ReelTimelineLayout ReelTimelineLayout::make(const Compilation &compilation)
{
    ReelTimelineLayout layout;
    const auto &clips = compilation.clips;
    const size_t n = clips.size();
    for (const CompilationClip &clip : clips) {
        layout.outputDurations.push_back(clip.outputDuration());
        layout.meanSpeeds.push_back(clip.meanSpeed());
        layout.timestampMaps.push_back(timestampMap(clip));
    }
    const auto &out = layout.outputDurations;
    if (n > 0 && compilation.introTransition != ClipTransition::cut)
        layout.introLength = std::min(compilation.introDuration, 0.9 * out[0]);
    layout.overlaps.assign(n, 0.0);
    for (size_t i = 1; i < n; ++i) {
        if (clips[i].transition == ClipTransition::cut)
            continue;
        const double m = out[i] < out[i - 1] ? out[i] : out[i - 1];
        double overlap = m < clips[i].transitionDuration ? m : clips[i].transitionDuration;
        // What the outgoing clip has left once its own opening (or the intro) is played.
        const double opening = i == 1 ? layout.introLength : layout.overlaps[i - 1];
        // Clips of 3 s and 3 s after a 1 s intro with a 2.5 s transition: min(2.5, 3) = 2.5, then
        // min(2.5, 3 − 1) = 2 s.
        overlap = std::min(overlap, std::max(0.0, out[i - 1] - opening));
        layout.overlaps[i] = std::max(0.0, overlap);
    }
    if (n > 0 && compilation.outroTransition != ClipTransition::cut) {
        // A single clip shares its length with the intro, so only what the intro leaves counts;
        // 90% of that caps the outro.
        const double available = n == 1 ? std::max(0.0, out[0] - layout.introLength) : out[n - 1];
        double outro =
            0.9 * available < compilation.outroDuration ? 0.9 * available : compilation.outroDuration;
        if (n > 1)
            outro = std::min(outro, std::max(0.0, out[n - 1] - layout.overlaps[n - 1]));
        layout.outroLength = std::max(0.0, outro);
    }
    for (size_t i = 0; i < n; ++i) {
        // Durations 5 s and 4 s with an overlap of 1 s start at 0 and 4 s.
        const double start = i == 0 ? 0.0 : layout.starts[i - 1] + out[i - 1] - layout.overlaps[i];
        layout.starts.push_back(start);
        layout.ends.push_back(start + out[i]);
        // Chosen so the clip's start in reel time maps back to In: offset + start × mean speed =
        // inSeconds.
        layout.sourceOffsets.push_back(clips[i].inSeconds - start * layout.meanSpeeds[i]);
    }
    layout.introColour = fadeColour(compilation.introTransition);
    layout.outroColour = fadeColour(compilation.outroTransition);
    return layout;
}

QSize ReelTimelineLayout::renderSize(QSize naturalSize)
{
    const double w = naturalSize.width();
    const double h = naturalSize.height();
    if (!(w > 0 && h > 0))
        return {1920, 1244};
    // Height scaled to width 1920, halved, rounded and doubled to stay even: 1280×720 gives 540 ×
    // 2 = 1080.
    const double half = h * (1920.0 / w) * 0.5;
    return {1920, 2 * static_cast<int>(std::round(half))};
}

int ReelTimelineLayout::frameTimescale(double nominalFrameRate)
{
    // 29.97 rounds to 30 and 59.94 to 60; NaN, infinities and rates outside 1–240 fall back to 30.
    if (!std::isfinite(nominalFrameRate) || nominalFrameRate < 1 || nominalFrameRate > 240)
        return 30;
    return static_cast<int>(std::round(nominalFrameRate));
}
