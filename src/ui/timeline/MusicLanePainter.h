#pragma once

#include "ui/timeline/MusicLaneDrag.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <vector>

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

// The gain envelope as the line drawn: (time, level) points in lane points, thinned to what a
// pixel column can show (its first and last point and its highest and lowest, in order) and cut
// to the lane's width plus one point beyond each end, and without the points of straight runs
// (within a quarter of a point). At most four points a column, however finely the envelope is
// sampled.
QPolygonF envelopePolyline(const std::vector<std::pair<double, double>> &envelope,
                           const MusicLaneGeometry &g);

// The centres of the keyframe diamonds to draw: zoomed in, only those inside the lane (and a
// diamond's width around it).
std::vector<QPointF> keyframeDiamonds(const std::vector<MusicVolumeKeyframe> &keyframes,
                                      const MusicLaneGeometry &g);

// `rect` is the lane's rectangle in the painter's coordinates.
void paint(QPainter &painter, const QRectF &rect, const TimelineAudioInputs &in,
           const MusicLaneDragState &drag, const LaneTimeWindow &window);
} // namespace MusicLanePainter
