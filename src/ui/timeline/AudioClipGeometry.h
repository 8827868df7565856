#pragma once

#include "model/AudioSegment.h"
#include "ui/timeline/AudioLaneDrag.h"
#include "ui/timeline/LaneTimeWindow.h"

#include <functional>
#include <optional>

// The values a voice-over or sound-effect clip is drawn with: the segment's own, or the live
// values of the lane's drag where the drag holds the segment. Drag values are used as they stand.
struct AudioClipValues {
    double start = 0;    // s
    double length = 0;   // d
    double playFrom = 0; // p
    double volume = 1;   // v
    double fadeIn = 0;   // fi, never below 0 from the segment
    double fadeOut = 0;  // fo
};
AudioClipValues effectiveAudioClipValues(const AudioSegment &segment, const AudioLaneDragState &drag);

// How far below the lane's centre a clip sits, in points (y 4...32 in a lane 32 high).
inline constexpr double kAudioClipDropY = 2;

// Where a clip and its handles lie, in points. x, y and the lane width are lane coordinates; the
// handle and envelope positions are measured from the clip's left edge and top.
struct AudioClipGeometry {
    double x = 0;             // the clip's left edge in the lane
    double y = 0;             // the clip's top in the lane: centred, kAudioClipDropY points lower
    double width = 4;         // w, at least 4
    double height = 8;        // h, at least 8 (28 in a lane 32 high)
    double visibleLength = 0; // L: seconds of the clip before the timeline's end
    double baseline = 5;      // b: y of level 0 and of the trim handles' centres
    double fadeInX = 0;       // fade-in handle
    double fadeOutX = 0;      // fade-out handle
    double volumeY = 1;       // y of the volume line (volume not clamped)
};
AudioClipGeometry audioClipGeometry(const AudioClipValues &v, const LaneTimeWindow &window, double laneWidth,
                                    double laneHeight);

// How far from a fade handle a press still takes it, and the body a short clip keeps in its
// middle, where a press moves the clip whatever handles lie there (points).
inline constexpr double kAudioClipFadeReach = 15;
inline constexpr double kAudioClipMinBody = 16;

// What a press at (lx, ly), measured from the clip's left edge and top, takes hold of: a fade
// handle near it (with Option, the nearer end's fade), on a short clip the move wherever a fade
// handle does not reach or in the middle body, else the trim edges within 14 points of the
// ends, the volume line within 12 points of it, or the move. Pure.
AudioLaneEdge audioClipEdgeAt(const AudioClipGeometry &g, double lx, double ly, bool option);

// The time in the segment's audio file shown at position u from the clip's left edge in a lane
// `width` points wide, or nothing where the clip shows no audio of the file. Captures copies.
std::function<std::optional<double>(double, double)> audioSegmentFileTime(const AudioClipValues &v,
                                                                          const AudioClipGeometry &g,
                                                                          const LaneTimeWindow &window,
                                                                          double fileDuration);
