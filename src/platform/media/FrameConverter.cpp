/*
 * Converts frames to BGRA QImages. convert() scales a whole AVFrame through a cached libswscale
 * context. It writes either straight into the target or into a spare av_malloc buffer whose rows
 * hold whole 16-pixel blocks, then copies the visible pixels back. convertBand() hands even-sized
 * yuv420p or yuvj420p bands to the Yuv420ToBgra of the matching range. The spare buffer is kept
 * and only ever grows, so repeated conversions at one size allocate once.
 */
#include "platform/media/FrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace
{

// libswscale's vector writers store whole blocks of this many pixels, into rows aligned to
// kAlignment bytes (into unaligned rows it writes through other code, whose pictures differ).
constexpr int kBlockPixels = 16;
constexpr int kAlignment = 16;

int wholeBlocksStride(int width)
{
    // Rounds the width up to whole blocks of 4-byte pixels: width 100 gives 7 blocks, 112 pixels,
    // 448 bytes; width 1920 gives exactly 7680.
    return (width + kBlockPixels - 1) / kBlockPixels * kBlockPixels * 4;
}

bool isBgraTarget(const QImage &target)
{
    return !target.isNull() &&
           (target.format() == QImage::Format_ARGB32_Premultiplied ||
            target.format() == QImage::Format_RGB32 || target.format() == QImage::Format_ARGB32);
}

bool takesWholeBlocks(const QImage &target)
{
    // All three must hold. A 100-pixel-wide QImage has 400-byte rows, which are 16-byte aligned
    // but shorter than the 448 bytes its blocks need, so it is written through the spare buffer.
    return target.bytesPerLine() % kAlignment == 0 && quintptr(target.constBits()) % kAlignment == 0 &&
           target.bytesPerLine() >= wholeBlocksStride(target.width());
}

} // namespace

FrameConverter::~FrameConverter()
{
    av_free(m_spare);
}

uint8_t *FrameConverter::destination(QImage &target, int *stride)
{
    // In place the image's own stride is used, so finish() later finds nothing to copy.
    if (takesWholeBlocks(target)) {
        *stride = int(target.bytesPerLine());
        return target.bits();
    }
    *stride = wholeBlocksStride(target.width());
    const size_t bytes = size_t(*stride) * size_t(target.height());
    // The buffer is only regrown, so a smaller target reuses a larger buffer. If allocation fails,
    // m_spare is null and its size 0, and convert() then returns false.
    if (bytes > m_spareBytes) {
        av_free(m_spare);
        m_spare = static_cast<uint8_t *>(av_malloc(bytes));
        m_spareBytes = m_spare ? bytes : 0;
    }
    return m_spare;
}

void FrameConverter::finish(QImage &target, const uint8_t *written, int stride)
{
    // An in-place write passed target.bits(), never m_spare, so it returns here without copying.
    if (written != m_spare)
        return;
    // Only the width × 4 visible bytes of each row are copied; the block padding past them stays
    // behind in the spare buffer.
    const size_t rowBytes = size_t(target.width()) * 4;
    for (int y = 0; y < target.height(); ++y)
        std::memcpy(target.scanLine(y), written + std::ptrdiff_t(y) * stride, rowBytes);
}

bool FrameConverter::convert(const AVFrame *frame, QImage &target)
{
    if (!frame || frame->width <= 0 || frame->height <= 0 || !isBgraTarget(target))
        return false;
    // The cached context is released into the call, which keeps it when sizes and formats match
    // and replaces it otherwise, so reset() adopts whatever comes back without freeing a context
    // twice.
    m_scale.reset(sws_getCachedContext(m_scale.release(), frame->width, frame->height,
                                       AVPixelFormat(frame->format), target.width(), target.height(),
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_scale)
        return false;
    int stride = 0;
    uint8_t *dst[4] = {destination(target, &stride), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {stride, 0, 0, 0};
    // A null destination means the spare buffer could not be allocated; a zero or negative
    // sws_scale result means no rows were produced.
    if (!dst[0] ||
        sws_scale(m_scale.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStrides) <= 0)
        return false;
    finish(target, dst[0], stride);
    return true;
}

bool FrameConverter::convertBand(const uint8_t *const planes[3], const int strides[3], int format,
                                 int firstRow, int rows, QImage &target)
{
    // One 4:2:0 chroma row covers two luma rows, so an odd firstRow or row count would start or
    // end halfway through a chroma row. The yuvj420p format selects the full-range converter,
    // yuv420p the limited-range one.
    if ((format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) || !isBgraTarget(target) ||
        target.width() % 2 || firstRow < 0 || firstRow % 2 || rows <= 0 || rows % 2 ||
        firstRow + rows > target.height())
        return false;
    // libswscale's own arithmetic, which writes nothing past a row: every target in place.
    (format == AV_PIX_FMT_YUVJ420P ? m_fullRange : m_limitedRange)
        .convert(planes, strides, target.width(), rows, target.scanLine(firstRow),
                 int(target.bytesPerLine()));
    return true;
}
