#include "viewer/media/FrameScaler.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

FrameScaler::FrameScaler(int poolCapacity)
    : m_pool(std::make_shared<BgraFramePool>(QSize(), poolCapacity, QImage::Format_RGB32))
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
    // Even halves only: a 4:2:0 plane of odd width or height has chroma that does not halve.
    if (planar420 && target->format == frame->format && frame->width == 2 * target->width &&
        frame->height == 2 * target->height && target->width % 2 == 0 && target->height % 2 == 0) {
        halvePlane(frame->data[0], frame->linesize[0], target->data[0], target->linesize[0], target->width,
                   target->height);
        for (int p = 1; p <= 2; ++p)
            halvePlane(frame->data[p], frame->linesize[p], target->data[p], target->linesize[p],
                       target->width / 2, target->height / 2);
        return true;
    }
    const bool shrinking = target->width <= frame->width && target->height <= frame->height;
    context = sws_getCachedContext(context, frame->width, frame->height, format, target->width,
                                   target->height, AVPixelFormat(target->format),
                                   shrinking ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr);
    return context && sws_scale(context, frame->data, frame->linesize, 0, frame->height, target->data,
                                target->linesize) > 0;
}

void FrameScaler::halvePlane(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width,
                             int height)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t *a = src + ptrdiff_t(2 * y) * srcStride;
        const uint8_t *b = a + srcStride;
        uint8_t *out = dst + ptrdiff_t(y) * dstStride;
        int x = 0;
#ifdef __SSE2__
        // Sixteen samples at a time: the pairs of each row summed in 16-bit lanes, the two rows
        // added, rounded and packed back to bytes; the same arithmetic as the loop below.
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i two = _mm_set1_epi16(2);
        auto pairs = [&](const uint8_t *row) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
            return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
        };
        for (; x + 16 <= width; x += 16) {
            const __m128i first = _mm_add_epi16(pairs(a + 2 * x), pairs(b + 2 * x));
            const __m128i second = _mm_add_epi16(pairs(a + 2 * x + 16), pairs(b + 2 * x + 16));
            const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(first, two), 2),
                                                    _mm_srli_epi16(_mm_add_epi16(second, two), 2));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), packed);
        }
#endif
        for (; x < width; ++x)
            out[x] = uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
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
