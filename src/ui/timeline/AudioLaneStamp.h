#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>

class QPainter;

// A small antialiased shape drawn once per look and then copied: the dozens of handles and knobs
// of the audio and music lanes cost far less as copies than as paths. `size` is the shape's box in
// points, drawn with its top left at `at`, a point of margin around it for the outline; a rounded
// rectangle (corner radius 2) or an ellipse. GUI thread (painting).
void drawAudioLaneStamp(QPainter &p, QPointF at, QSizeF size, const QColor &fill, const QColor &stroke,
                        double strokeWidth, bool ellipse);
