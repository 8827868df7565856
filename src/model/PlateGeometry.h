#pragma once

#include <QRectF>
#include <QSizeF>

// The one mapping between stored plate rectangles and pixels. A stored rectangle is in
// fractions of the video frame with the origin at the frame's lower left and y growing upward
// (not clamped to 0…1); a pixel rectangle is in a picture of `frame` pixels with the origin at
// the top left and y growing downward. Every user of plate rectangles (marking, preview, event
// export, reel compositor) goes through this pair, so a rectangle drawn over an object is the
// one blurred.
//
// Rectangles are kept for 16:9 pictures: for a video of another aspect (`video`, any size of
// that aspect) they are stretched about the frame's centre by max(A, 16/9) / min(A, 16/9). An
// empty or non-finite `video` means no stretch. Pure functions, safe on any thread.
namespace PlateGeometry
{
QRectF toPixels(const QRectF &stored, QSizeF frame, QSizeF video);
// The exact inverse of toPixels. An empty frame gives an empty rectangle.
QRectF fromPixels(const QRectF &pixels, QSizeF frame, QSizeF video);
} // namespace PlateGeometry
