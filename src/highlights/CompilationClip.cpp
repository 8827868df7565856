/*
 * Derives the source ranges a clip plays from its In, Out and optional camera segments, then
 * measures reel time and mean speed over those ranges; it also names the clip and tells whether
 * any gauge is burned. outputDuration and meanSpeed both go through activeRanges, so a change to
 * how ranges are cut changes both.
 */
#include "highlights/CompilationClip.h"

#include <algorithm>

std::vector<CompilationClip::Range> CompilationClip::activeRanges() const
{
    std::vector<Range> ranges;
    if (!hasSegments()) {
        if (inSeconds < outSeconds)
            ranges.push_back({cameraLabel, inSeconds, outSeconds, 1.0f, false});
        return ranges;
    }
    const auto &segments = *cameraSegments;
    // The start of the next normal segment after each one (Out when none follows), found in one
    // pass from the back so a long list costs no more than its length.
    std::vector<double> nextNormalStart(segments.size(), outSeconds);
    // Walking from the back lets a replay inherit the value already found after it, so replays are
    // skipped when looking for the next normal start; normal at 10, replay 12–15, normal at 20
    // with Out 30 gives [20, 20, 30].
    for (size_t i = segments.size(); i-- > 1;)
        nextNormalStart[i - 1] = segments[i].isReplay ? nextNormalStart[i] : segments[i].sourceStartSeconds;
    for (size_t i = 0; i < segments.size(); ++i) {
        const ClipCameraSegment &segment = segments[i];
        double start = 0;
        double end = 0;
        // Replays ignore In, Out and the segments around them; without an end the span is empty
        // and drops.
        if (segment.isReplay) {
            start = segment.sourceStartSeconds;
            end = segment.sourceEndSeconds.value_or(start);
        } else {
            start = std::max(segment.sourceStartSeconds, inSeconds);
            end = nextNormalStart[i];
            if (segment.sourceEndSeconds && *segment.sourceEndSeconds < end)
                end = *segment.sourceEndSeconds;
            end = std::min(end, outSeconds);
        }
        if (start < end)
            ranges.push_back({segment.cameraLabel, start, end, segment.speed, segment.isReplay});
    }
    return ranges;
}

double CompilationClip::outputDuration() const
{
    if (!hasSegments())
        return std::max(0.0, outSeconds - inSeconds);
    double sum = 0;
    // A 4 s range at speed 0.5 adds 8 s.
    for (const Range &range : activeRanges())
        sum += range.length() / ClipCameraSegment::effectiveSpeed(range.speed);
    return sum;
}

double CompilationClip::meanSpeed() const
{
    if (!hasSegments())
        return 1.0;
    double weighted = 0;
    double lengths = 0;
    for (const Range &range : activeRanges()) {
        // 4 s at speed 2 and 6 s at speed 1 give (8 + 6) / 10 = 1.4; when every span dropped,
        // lengths stays 0 and the result is 1.0.
        weighted += range.length() * ClipCameraSegment::effectiveSpeed(range.speed);
        lengths += range.length();
    }
    return lengths > 0 ? weighted / lengths : 1.0;
}

QString CompilationClip::displayName() const
{
    if (!eventName.isEmpty())
        return eventName;
    QString path = eventFolderPath;
    // A lone "/" is kept, so "/a/b//" gives "b", "/" stays "/", and a path without a slash is
    // returned whole.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

bool CompilationClip::burnsGauges() const
{
    return burnTelemetryBar || burnGMeter || burnHUD || burnEnergyBar || burnZBounce || burnTimestamp;
}
