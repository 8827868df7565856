#include "platform/media/FrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace
{
// libswscale's unscaled 4:2:0 → BGRA path writes whole blocks of 16 pixels: for a picture width
// that is not a multiple of 16 it writes up to 8 pixels past the end of each row, and so past the
// end of the last one. Such pictures are converted through a buffer with room to spare.
constexpr int kConverterBlock = 16;
} // namespace

FrameConverter::~FrameConverter()
{
    sws_freeContext(m_sws);
    av_free(m_spare);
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
    if (target.width() % kConverterBlock == 0) {
        uint8_t *planes[1] = {target.bits()};
        const int strides[1] = {int(target.bytesPerLine())};
        return sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
    }
    const int rowBytes = target.width() * 4;
    const int stride = (target.width() + kConverterBlock) / kConverterBlock * kConverterBlock * 4;
    const size_t bytes = size_t(stride) * size_t(target.height());
    if (bytes > m_spareBytes) {
        av_free(m_spare);
        m_spare = static_cast<uint8_t *>(av_malloc(bytes));
        m_spareBytes = m_spare ? bytes : 0;
        if (!m_spare)
            return false;
    }
    uint8_t *planes[1] = {m_spare};
    const int strides[1] = {stride};
    if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return false;
    for (int y = 0; y < target.height(); ++y)
        std::memcpy(target.scanLine(y), m_spare + size_t(y) * size_t(stride), size_t(rowBytes));
    return true;
}
