#pragma once

#include <QImage>
#include <QRect>

// Blurs a 32-bit picture only where a grey mask is lit: a separable Gaussian of the picture
// with clamped edges (pixels beyond the border repeat the border), blended over the picture by
// the mask (white = blurred, black = untouched, grey mixes).
//
// The blur is computed only over `region` (the bounding box of the mask's lit shapes) grown
// by three sigmas, so the cost follows the size of the plates, not of the frame. `mask` is a
// Grayscale8 image of the picture's size. `picture` is ARGB32_Premultiplied, ARGB32 or RGB32;
// other formats are left alone (returns false). Pure function of its inputs; thread-safe for
// distinct pictures.
namespace MaskedBlur
{
bool apply(QImage &picture, const QImage &mask, QRect region, double sigma);
}
