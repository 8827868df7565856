#pragma once

#include "ui/timeline/AudioLaneDrag.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// Draws a voice-over or sound-effect lane: the dark strip and, per segment in list order, its
// tinted body, waveform, accent bar, number badge, trim handles and fade and volume envelope, the
// dragged segment with the drag's live values. Reads the cached waveforms only. GUI thread.
namespace AudioLanePainter
{
struct Style {
    QColor color;   // the lane's colour: teal for voice-overs, purple for sound effects
    QString symbol; // the badge's symbol: "mic.fill" or "sparkles"
};
Style voiceStyle();
Style sfxStyle();

// `rect` is the lane's rectangle in the painter's coordinates; the lane is clipped to it with
// rounded corners.
void paint(QPainter &painter, const QRectF &rect, const AudioLaneContent &lane,
           const AudioLaneDragState &drag, bool editEnabled, const Style &style);
} // namespace AudioLanePainter
