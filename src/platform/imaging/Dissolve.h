#pragma once

#include <QImage>

class QThreadPool;
struct AVFrame;

// Blends two pictures of one size on their stored (gamma-encoded, premultiplied) values:
//   into = into * (1 - amount) + from * amount
// the cross dissolve of grading, transitions and fades. amount is clamped to 0..1 (a
// non-number counts as 0). Both are used as ARGB32_Premultiplied (converted when they are
// not); a picture of another size leaves `into` as it was and returns false. Rows are split
// in bands over the pool (the program's own when null; see RowBands.h). Blocks until done.
namespace Dissolve
{
bool blend(QImage &into, const QImage &from, double amount, QThreadPool *pool = nullptr);

// The same mix, with the same weights, on two yuv420p frames of one size: every plane's samples
// as stored. Y'CbCr is an affine map of the gamma-encoded R'G'B' values, so this is the mix of
// the pictures above up to rounding, without a BGRA picture. `into` must be writable; frames of
// another format or size leave it as it was and return false.
bool blendPlanar(AVFrame *into, const AVFrame *from, double amount, QThreadPool *pool = nullptr);
} // namespace Dissolve
