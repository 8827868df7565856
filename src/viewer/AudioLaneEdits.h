#pragma once

#include "model/AudioMixSettings.h"
#include "model/AudioSegment.h"

#include <optional>
#include <vector>

// The audio lanes' edits as pure functions of the settings: where a moved or trimmed voice-over
// or sound-effect segment lands, and the music lane's drawn envelope and lane-volume drag. Times
// in seconds; a value that is not a number counts as 0.
namespace AudioLaneEdits
{
struct Placement {
    double start = 0, duration = 0, playFrom = 0;
};
// A timeline edit of a segment: start within 0...timeline, length within what is left of the
// timeline, the file position at least 0 and, when the file's length is known, never so late
// that the segment would play past the end of its file.
Placement placeSegment(double start, double duration, double playFrom, double timeline,
                       std::optional<double> fileLength);
// A nudge: the start moved by `by`, never below 0.
double nudgedStart(double start, double by);

struct EnvelopePoint {
    double time = 0, level = 0;
    friend bool operator==(const EnvelopePoint &, const EnvelopePoint &) = default;
};
// The music lane's loudness line between two timeline times (either order), sampled at `step`
// (at least 0.03 s) plus every break (fades, keyframes, ducking ramps); the fade-out is drawn as
// a straight fall to 0 at the end when both fades fit.
std::vector<EnvelopePoint> musicEnvelope(const AudioMixSettings &a, double from, double to, double step);

// The lane-volume drag: the new music volume and, with ducking on, no keyframes and voice-overs
// present, the duck depth that keeps the ducked level where it was.
struct VolumeDrag {
    double musicVolume = 0;
    std::optional<double> duckReduction; // set when the depth must change
};
VolumeDrag volumeFromLane(const AudioMixSettings &a, double volume);
} // namespace AudioLaneEdits
