#pragma once

#include "model/AudioSegment.h"

#include <optional>

// Where the audio lanes stand for a playhead, as pure decisions: the music file position and
// whether the playhead lies outside the music, and what a voice-over or sound-effect segment's
// player must do. Times are seconds; non-finite inputs count as 0.
namespace AudioLaneSync
{
struct MusicPlacement {
    double leadIn = 0, trimFront = 0, trimEnd = 0, startOffset = 0;
};

struct MusicPosition {
    double filePosition = 0; // where the music file stands for the playhead
    bool outside = true;     // before the lane, past its playable end, or no length known
    double fileStart = 0;    // A: the file position at the lane's start
    double playable = 0;     // P: playable seconds of the file
    double laneStart = 0;    // S
};
// t the playhead, timeline the timeline length, fileLength the music file's length (0 unknown).
MusicPosition musicPosition(const MusicPlacement &m, double t, double timeline, double fileLength);
// The file time at which the audible music ends: the playable end, or earlier where the
// timeline ends first.
double musicFileEnd(const MusicPlacement &m, double timeline, double fileLength);

struct SegmentAction {
    enum Kind { Rewind, Pause, Play } kind = Pause;
    double fileTarget = 0; // Play: file seconds for the playhead
    double local = 0;      // seconds into the segment
    double volume = 0;     // Play: the volume to set now (0 while a fade-in is due)
    double baseVolume = 0; // the segment's full volume
    double fadeIn = 0;
    std::optional<double> fileEnd; // Play: where the segment's sound ends in the file
};
SegmentAction segmentAction(const AudioSegment &s, double t, double laneVolume, bool laneMuted);
// The gain a fade-in gives `elapsed` seconds into a segment: linear from 0 to base over fadeIn
// (no fade for 0.05 s or less).
double fadeInVolume(double elapsed, double fadeIn, double base);
// A segment's fade-out factor at file time `fileTime`: falls linearly to 0 over fadeOut seconds
// before fileEnd (no fade for 0.05 s or less, or without an end).
double fadeOutFactor(double fileTime, std::optional<double> fileEnd, double fadeOut);
// The segment fade-in's factor `elapsed` seconds into a segment: (elapsed / fadeIn)^k with
// k = min(1.4 + 0.2 fadeIn, 2); 1 for a fade of 0.05 s or less and once the fade is over.
double fadeInCurve(double elapsed, double fadeIn);
// The fade-out's factor at file time `fileTime`: 1 - s(x) with s the smoothstep x^2(3 - 2x),
// drawn as 16 straight pieces over [end - fadeOut, end]; 1 without an end, for a fade of 0.05 s
// or less, and for a fade at least as long as its end.
double fadeOutCurve(double fileTime, std::optional<double> fadeEnd, double fadeOut);
} // namespace AudioLaneSync
