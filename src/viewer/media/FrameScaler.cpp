#include "viewer/media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

FrameScaler::~FrameScaler()
{
    sws_freeContext(m_sws);
}

QImage FrameScaler::scale(const AVFrame *frame, const QSize &requested)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    const QSize size = requested.isEmpty() ? QSize(frame->width, frame->height) : requested;
    // Shrinking for a view (the usual case) takes the fast path; its filter is fine at these
    // ratios and costs half as much per frame.
    const bool shrinking = size.width() <= frame->width && size.height() <= frame->height;
    const int flags = shrinking ? SWS_FAST_BILINEAR : SWS_BILINEAR;
    m_sws =
        sws_getCachedContext(m_sws, frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                             size.height(), AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!m_sws)
        return {};
    // BGRA bytes are QImage's 0xAARRGGBB words on little-endian machines; alpha comes out 255.
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return {};
    return image;
}
