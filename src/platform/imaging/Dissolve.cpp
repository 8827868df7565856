/*
 * Mixes one picture into another by a weight out of 256, computed once by weightOf and shared by
 * both entry points. blend brings two QImages to ARGB32_Premultiplied and hands bands of rows to
 * blendRows, which mixes two channels per 32-bit multiply. blendPlanar does the same mix on the
 * three planes of yuv420p frames, one byte at a time in blendSamples. Both split rows through
 * rowbands::run and return only when every band is done.
 */
#include "platform/imaging/Dissolve.h"

#include "platform/imaging/RowBands.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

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
            // Shifting right by 8 puts alpha and green in the low byte of each 16-bit lane; a lane
            // peaks at 255 * 256 + 128 = 65408, so no lane carries into the next. The mask keeps
            // each lane's high byte, which is already the rounded result in its place.
            const uint32_t ag =
                (((p >> 8) & 0x00FF00FFu) * keep + ((q >> 8) & 0x00FF00FFu) * weight + 0x00800080u) &
                0xFF00FF00u;
            // The same for red and blue, which already sit in the low bytes; the shift by 8 moves
            // each lane's rounded result back down.
            const uint32_t rb =
                ((((p & 0x00FF00FFu) * keep + (q & 0x00FF00FFu) * weight + 0x00800080u) >> 8) & 0x00FF00FFu);
            a[x] = ag | rb;
        }
    }
}

// 8.8 fixed point: `weight` of `from` out of 256.
uint32_t weightOf(double amount)
{
    // A non-number gives 0. The result spans 0..256: amount 0.5 gives 128, and 1 gives 256, where
    // keep is 0 and the result is exactly `from`.
    const double t = std::isfinite(amount) ? std::clamp(amount, 0.0, 1.0) : 0.0;
    return uint32_t(std::lround(t * 256.0));
}

void blendSamples(uint8_t *__restrict into, const uint8_t *__restrict from, int count, uint32_t weight)
{
    const uint32_t keep = 256 - weight;
    for (int x = 0; x < count; ++x)
        into[x] = uint8_t((into[x] * keep + from[x] * weight + 128) >> 8);
}

} // namespace

bool Dissolve::blendPlanar(AVFrame *into, const AVFrame *from, double amount, QThreadPool *pool)
{
    if (!into || !from || into->format != AV_PIX_FMT_YUV420P || from->format != AV_PIX_FMT_YUV420P ||
        into->width != from->width || into->height != from->height || into->width <= 0 || into->height <= 0)
        return false;
    const uint32_t weight = weightOf(amount);
    // Checks pass, so a zero weight succeeds and leaves every plane as it was.
    if (weight == 0)
        return true;
    const int width = into->width;
    const int height = into->height;
    // Chroma sizes round up: a width of 5 has 3 chroma columns.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    // Bands of chroma rows, each with the two luma rows over every chroma row.
    rowbands::run(chromaHeight, pool, 0, [&](int firstRow, int endRow) {
        // Chroma band [first, end) owns luma rows [2 * first, 2 * end), cut at the height; with
        // height 5 the last chroma row, 2, owns only luma row 4. Disjoint bands thus cover each
        // luma row once.
        for (int y = 2 * firstRow; y < std::min(height, 2 * endRow); ++y)
            blendSamples(into->data[0] + ptrdiff_t(y) * into->linesize[0],
                         from->data[0] + ptrdiff_t(y) * from->linesize[0], width, weight);
        for (int plane = 1; plane <= 2; ++plane)
            for (int y = firstRow; y < endRow; ++y)
                blendSamples(into->data[plane] + ptrdiff_t(y) * into->linesize[plane],
                             from->data[plane] + ptrdiff_t(y) * from->linesize[plane], chromaWidth, weight);
    });
    return true;
}

bool Dissolve::blend(QImage &into, const QImage &from, double amount, QThreadPool *pool)
{
    if (into.isNull() || from.size() != into.size())
        return false;
    const uint32_t weight = weightOf(amount);
    // Done before the zero-weight return: on success `into` is always ARGB32_Premultiplied, even
    // when nothing is mixed.
    if (into.format() != QImage::Format_ARGB32_Premultiplied)
        into = into.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (weight == 0)
        return true;
    // Converts a copy; `from` itself is never changed.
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
