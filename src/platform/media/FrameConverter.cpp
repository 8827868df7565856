#include "platform/media/FrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

FrameConverter::~FrameConverter()
{
    sws_freeContext(m_sws);
}

bool FrameConverter::convert(const AVFrame *frame, QImage &target)
{
    if (!frame || frame->width <= 0 || frame->height <= 0 || target.isNull())
        return false;
    if (target.format() != QImage::Format_ARGB32_Premultiplied && target.format() != QImage::Format_RGB32 &&
        target.format() != QImage::Format_ARGB32)
        return false;
    m_sws =
        sws_getCachedContext(m_sws, frame->width, frame->height, AVPixelFormat(frame->format), target.width(),
                             target.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws)
        return false;
    uint8_t *planes[1] = {target.bits()};
    const int strides[1] = {int(target.bytesPerLine())};
    return sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
}
