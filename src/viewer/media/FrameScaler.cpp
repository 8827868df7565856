#include "viewer/media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

FrameScaler::FrameScaler(int poolCapacity, Shrink shrink)
    : m_pool(std::make_shared<BgraFramePool>(QSize(), poolCapacity, QImage::Format_RGB32)), m_shrink(shrink)
{
}

FrameScaler::FrameScaler(std::shared_ptr<BgraFramePool> pool) : m_pool(std::move(pool)) {}

FrameScaler::~FrameScaler()
{
    sws_freeContext(m_resize);
    sws_freeContext(m_convert);
    sws_freeContext(m_toPlanar);
    av_frame_free(&m_planar);
}

QImage FrameScaler::scale(const AVFrame *frame, const QSize &requested)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    const QSize size = requested.isEmpty() ? QSize(frame->width, frame->height) : requested;
    const AVPixelFormat format = AVPixelFormat(frame->format);
    const AVFrame *source = frame;
    // Resizing the planes first and converting the small result takes libswscale's vectorised
    // paths for both steps; one combined step falls back to its generic packed-RGB writer,
    // which costs about three times as much per frame.
    const bool planar420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    if (planar420 && size != QSize(frame->width, frame->height)) {
        if (!m_planar || m_planar->width != size.width() || m_planar->height != size.height() ||
            m_planar->format != format) {
            av_frame_free(&m_planar);
            m_planar = av_frame_alloc();
            if (!m_planar)
                return {};
            m_planar->width = size.width();
            m_planar->height = size.height();
            m_planar->format = format;
            if (av_frame_get_buffer(m_planar, 32) < 0) {
                av_frame_free(&m_planar);
                return {};
            }
        }
        if (!shrinkPlanar(frame, m_planar, m_resize))
            return {};
        source = m_planar;
    }
    m_convert = sws_getCachedContext(m_convert, source->width, source->height, AVPixelFormat(source->format),
                                     size.width(), size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (!m_convert)
        return {};
    // BGRA bytes are QImage's 0xAARRGGBB words on little-endian machines; alpha comes out 255.
    // Pool pictures have the padded rows and the spare row libswscale's vector writes need.
    QImage image = picture(size);
    if (image.isNull())
        return {};
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_convert, source->data, source->linesize, 0, source->height, dst, dstStride) <= 0)
        return {};
    return image;
}

bool FrameScaler::scaleToPlanar(const AVFrame *frame, AVFrame *target)
{
    if (!frame || frame->width <= 0 || frame->height <= 0 || !target || target->width <= 0 ||
        target->height <= 0 ||
        (target->format != AV_PIX_FMT_YUV420P && target->format != AV_PIX_FMT_YUVJ420P))
        return false;
    // The same filter the BGRA path resizes the planes with, so both paths show the same picture.
    return shrinkPlanar(frame, target, m_toPlanar);
}

bool FrameScaler::shrinkPlanar(const AVFrame *frame, AVFrame *target, SwsContext *&context)
{
    const AVPixelFormat format = AVPixelFormat(frame->format);
    const bool planar420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    // Even halves only: a 4:2:0 plane of odd width or height has chroma that does not halve. A
    // preview halves an odd half too, at the even size below it, leaving out the frame's last
    // row or column pair (a 1448 x 938 camera in a 724 x 469 tile: 724 x 468 from its first 936
    // rows); that edge is not seen, the time of the general path is.
    const int spareX = frame->width - 2 * target->width, spareY = frame->height - 2 * target->height;
    const int spare = m_shrink == Shrink::preview ? 3 : 0;
    if (planar420 && target->format == frame->format && spareX >= 0 && spareX <= spare && spareY >= 0 &&
        spareY <= spare && target->width % 2 == 0 && target->height % 2 == 0) {
        PlaneShrinker::halve(frame->data[0], frame->linesize[0], target->data[0], target->linesize[0],
                             target->width, target->height);
        for (int p = 1; p <= 2; ++p)
            PlaneShrinker::halve(frame->data[p], frame->linesize[p], target->data[p], target->linesize[p],
                                 target->width / 2, target->height / 2);
        return true;
    }
    const bool shrinking = target->width <= frame->width && target->height <= frame->height;
    if (m_shrink == Shrink::preview && planar420 && target->format == frame->format && shrinking) {
        // 4:2:0 chroma planes are half the picture's size, rounded up.
        const auto chroma = [](int size) { return (size + 1) / 2; };
        bool done = m_luma.shrink(frame->data[0], frame->linesize[0], frame->width, frame->height,
                                  target->data[0], target->linesize[0], target->width, target->height);
        for (int p = 1; p <= 2 && done; ++p)
            done = m_chroma.shrink(frame->data[p], frame->linesize[p], chroma(frame->width),
                                   chroma(frame->height), target->data[p], target->linesize[p],
                                   chroma(target->width), chroma(target->height));
        return done;
    }
    context = sws_getCachedContext(context, frame->width, frame->height, format, target->width,
                                   target->height, AVPixelFormat(target->format),
                                   shrinking ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr);
    return context && sws_scale(context, frame->data, frame->linesize, 0, frame->height, target->data,
                                target->linesize) > 0;
}

QImage FrameScaler::blank(const QSize &size)
{
    QImage image = picture(size);
    if (!image.isNull())
        image.fill(Qt::black);
    return image;
}

QImage FrameScaler::picture(const QSize &size)
{
    if (size.isEmpty())
        return {};
    m_pool->setSize(size);
    QImage image = m_pool->acquire();
    if (!image.isNull())
        return image;
    // Every pooled buffer is still held (a slow view, a tool keeping frames): a plain picture,
    // padded like the pool's, freed when dropped.
    const int stride = (size.width() * 4 + 63) & ~63;
    auto *buffer = static_cast<uchar *>(av_malloc(size_t(stride) * size_t(size.height() + 1)));
    if (!buffer)
        return {};
    return QImage(buffer, size.width(), size.height(), stride, QImage::Format_RGB32, av_free, buffer);
}
