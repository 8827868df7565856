#pragma once

#include "ui/timeline/MusicLaneDrag.h"

#include <QRectF>

class QPainter;

// Draws the music lane: the dark strip, the waveform of the part of the song that plays (audio
// beyond the lane's ends dimmed), the music badge, and the clip overlay: trim handles, the volume
// line or the gain envelope with keyframe diamonds, fade handles and duck markers, all with the
// drag's live values. Reads the cached waveform only. GUI thread.
namespace MusicLanePainter
{
// The overlay's positions, worked out once per paint; also what tests probe.
struct Overlay {
    MusicClipSpan clip;
    double clipEnd = 0;
    double leftX = 0, rightX = 0;
    double volumeY = 0;
    double fadeInX = 0, fadeOutX = 0;
    double fadeInY = 0, fadeOutY = 0;
    bool useEnvelope = false;
    std::vector<std::pair<double, double>> envelope;
    std::vector<MusicVolumeKeyframe> keyframes;
    bool showDuckMarkers = false;
    double duckFade = 0, duckY = 0;
};
Overlay overlay(const TimelineAudioInputs &in, const MusicLaneDragState &drag, const MusicLaneGeometry &g);

// `rect` is the lane's rectangle in the painter's coordinates.
void paint(QPainter &painter, const QRectF &rect, const TimelineAudioInputs &in,
           const MusicLaneDragState &drag, const LaneTimeWindow &window);
} // namespace MusicLanePainter
