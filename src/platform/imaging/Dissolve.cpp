#include "platform/imaging/Dissolve.h"

#include "platform/imaging/RowBands.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

void blendRows(uchar *intoBits, qsizetype intoStride, const uchar *fromBits, qsizetype fromStride, int width,
               uint32_t weight, int firstRow, int endRow)
{
    // 8.8 fixed point: weight of `from` out of 256.
    const uint32_t keep = 256 - weight;
    for (int y = firstRow; y < endRow; ++y) {
        auto *a = reinterpret_cast<uint32_t *>(intoBits + qsizetype(y) * intoStride);
        const auto *b = reinterpret_cast<const uint32_t *>(fromBits + qsizetype(y) * fromStride);
        for (int x = 0; x < width; ++x) {
            // Two channels per multiply: 0x00AA00GG and 0x00RR00BB lanes.
            const uint32_t p = a[x];
            const uint32_t q = b[x];
            const uint32_t ag =
                (((p >> 8) & 0x00FF00FFu) * keep + ((q >> 8) & 0x00FF00FFu) * weight + 0x00800080u) &
                0xFF00FF00u;
            const uint32_t rb =
                ((((p & 0x00FF00FFu) * keep + (q & 0x00FF00FFu) * weight + 0x00800080u) >> 8) & 0x00FF00FFu);
            a[x] = ag | rb;
        }
    }
}

} // namespace

bool Dissolve::blend(QImage &into, const QImage &from, double amount, QThreadPool *pool)
{
    if (into.isNull() || from.size() != into.size())
        return false;
    const double t = std::isfinite(amount) ? std::clamp(amount, 0.0, 1.0) : 0.0;
    const uint32_t weight = uint32_t(std::lround(t * 256.0));
    if (into.format() != QImage::Format_ARGB32_Premultiplied)
        into = into.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (weight == 0)
        return true;
    const QImage source = from.format() == QImage::Format_ARGB32_Premultiplied
                              ? from
                              : from.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    uchar *intoBits = into.bits();
    const uchar *fromBits = source.constBits();
    const qsizetype intoStride = into.bytesPerLine();
    const qsizetype fromStride = source.bytesPerLine();
    const int width = into.width();
    const int height = into.height();
    rowbands::run(height, pool, 0, [&](int firstRow, int endRow) {
        blendRows(intoBits, intoStride, fromBits, fromStride, width, weight, firstRow, endRow);
    });
    return true;
}
