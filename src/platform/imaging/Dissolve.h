#pragma once

#include <QImage>

class QThreadPool;

// Blends two pictures of one size on their stored (gamma-encoded, premultiplied) values:
//   into = into * (1 - amount) + from * amount
// the cross dissolve of grading, transitions and fades. amount is clamped to 0..1 (a
// non-number counts as 0). Both are used as ARGB32_Premultiplied (converted when they are
// not); a picture of another size leaves `into` as it was and returns false. Rows are split
// in bands over the pool (the program's own when null; see RowBands.h). Blocks until done.
namespace Dissolve
{
bool blend(QImage &into, const QImage &from, double amount, QThreadPool *pool = nullptr);
}
