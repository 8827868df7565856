#pragma once

#include "ui/timeline/MusicLaneDrag.h"
#include "ui/timeline/TimelineAudioInputs.h"

#include <QPointF>

#include <functional>
#include <vector>

// The music gain curve the lane draws between `from` and `to` (timeline seconds): the model's
// curve while no drag changes it; while a keyframe, volume or fade drag runs, the curve of the
// dragged values (keyframes, volume, fades, ducking under the voice-overs), with points at most
// 0.2 s apart.
std::vector<std::pair<double, double>> liveMusicEnvelope(const TimelineAudioInputs &in,
                                                         const MusicLaneDragState &drag,
                                                         const std::vector<MusicVolumeKeyframe> &keyframes,
                                                         double from, double to);

// Where the duck line of one voice-over lies: from `duckFade` seconds before the segment to as
// long after it, at the height of the ducked level, with its handle in the middle.
struct DuckMarkerGeometry {
    double x0 = 0, x1 = 0, y = 0;
    QPointF handleCentre() const { return {(x0 + x1) / 2, y}; }
};
DuckMarkerGeometry duckMarker(const AudioSegment &segment, const std::function<double(double)> &timeToX,
                              double duckFade, double duckY);
