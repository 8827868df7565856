#include "viewer/media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace
{

// Rows shrunk and converted at a time: a band of a tile's planes and its BGRA rows stay in the
// processor's cache between the two steps.
constexpr int kBandRows = 32;

bool isPlanar420(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

// 4:2:0 chroma planes are half the picture's size, rounded up.
int chroma(int size)
{
    return (size + 1) / 2;
}

int paddedStride(int width)
{
    return (width + 63) & ~63;
}

// Resizes (and converts) `frame` into `target`'s planes with libswscale through `context`.
bool resizePlanar(const AVFrame *frame, AVFrame *target, ffmpeg::SwsPtr &context)
{
    const bool shrinking = target->width <= frame->width && target->height <= frame->height;
    context.reset(
        sws_getCachedContext(context.release(), frame->width, frame->height, AVPixelFormat(frame->format),
                             target->width, target->height, AVPixelFormat(target->format),
                             shrinking ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr));
    return context && sws_scale(context.get(), frame->data, frame->linesize, 0, frame->height, target->data,
                                target->linesize) > 0;
}

} // namespace

FrameScaler::FrameScaler(int poolCapacity, Shrink shrink)
    : m_pool(std::make_shared<BgraFramePool>(QSize(), poolCapacity, QImage::Format_RGB32)), m_shrink(shrink)
{
}

FrameScaler::FrameScaler(std::shared_ptr<BgraFramePool> pool) : m_pool(std::move(pool)) {}

FrameScaler::~FrameScaler() = default;

FrameScaler::Way FrameScaler::wayFor(const AVFrame *frame, int width, int height, int targetFormat) const
{
    if (!isPlanar420(frame->format) || targetFormat != frame->format)
        return Way::general;
    // Even halves only: a 4:2:0 plane of odd width or height has chroma that does not halve. A
    // preview halves an odd half too, at the even size below it, leaving out the frame's last
    // row or column pair (a 1448 x 938 camera in a 724 x 469 tile: 724 x 468 from its first 936
    // rows); that edge is not seen, the time of the general path is.
    const int spareX = frame->width - 2 * width, spareY = frame->height - 2 * height;
    const int spare = m_shrink == Shrink::preview ? 3 : 0;
    if (spareX >= 0 && spareX <= spare && spareY >= 0 && spareY <= spare && width % 2 == 0 && height % 2 == 0)
        return Way::halve;
    if (m_shrink == Shrink::preview && width <= frame->width && height <= frame->height)
        return Way::shrink;
    return Way::general;
}

bool FrameScaler::beginShrink(const AVFrame *frame, int width, int height)
{
    bool done = m_luma.begin(frame->data[0], frame->linesize[0], frame->width, frame->height, width, height);
    for (int p = 1; p <= 2 && done; ++p)
        done = m_chroma[p - 1].begin(frame->data[p], frame->linesize[p], chroma(frame->width),
                                     chroma(frame->height), chroma(width), chroma(height));
    return done;
}

void FrameScaler::shrinkRows(const AVFrame *frame, Way way, int width, int first, int count,
                             uint8_t *const planes[3], const int strides[3])
{
    const int chromaFirst = first / 2, chromaCount = chroma(first + count) - chromaFirst;
    if (way == Way::halve) {
        // The frame's rows 2 first onwards; the chroma's from row `first` of the frame's chroma.
        PlaneShrinker::halve(frame->data[0] + std::ptrdiff_t(2 * first) * frame->linesize[0],
                             frame->linesize[0], planes[0], strides[0], width, count);
        for (int p = 1; p <= 2; ++p)
            PlaneShrinker::halve(frame->data[p] + std::ptrdiff_t(2 * chromaFirst) * frame->linesize[p],
                                 frame->linesize[p], planes[p], strides[p], width / 2, chromaCount);
        return;
    }
    m_luma.rows(first, count, planes[0], strides[0]);
    for (int p = 1; p <= 2; ++p)
        m_chroma[p - 1].rows(chromaFirst, chromaCount, planes[p], strides[p]);
}

bool FrameScaler::scaleInBands(const AVFrame *frame, Way way, QImage &image, AVFrame *keep)
{
    const int width = image.width(), height = image.height();
    if (way == Way::shrink && !beginShrink(frame, width, height))
        return false;
    // Kept planes are written where they stay, each band converted from them while it is in the
    // cache; otherwise one band's buffer takes every band in turn.
    int strides[3] = {paddedStride(width), paddedStride(chroma(width)), paddedStride(chroma(width))};
    if (keep) {
        for (int p = 0; p < 3; ++p)
            strides[p] = keep->linesize[p];
    } else {
        const size_t lumaBytes = size_t(strides[0]) * kBandRows,
                     chromaBytes = size_t(strides[1]) * (kBandRows / 2);
        m_band.resize(lumaBytes + 2 * chromaBytes);
    }
    for (int first = 0; first < height; first += kBandRows) {
        const int count = std::min(kBandRows, height - first);
        uint8_t *planes[3];
        if (keep) {
            planes[0] = keep->data[0] + std::ptrdiff_t(first) * strides[0];
            for (int p = 1; p <= 2; ++p)
                planes[p] = keep->data[p] + std::ptrdiff_t(first / 2) * strides[p];
        } else {
            planes[0] = m_band.data();
            planes[1] = planes[0] + size_t(strides[0]) * kBandRows;
            planes[2] = planes[1] + size_t(strides[1]) * (kBandRows / 2);
        }
        shrinkRows(frame, way, width, first, count, planes, strides);
        if (!m_converter.convertBand(planes, strides, frame->format, first, count, image))
            return false;
    }
    return true;
}

QImage FrameScaler::scale(const AVFrame *frame, const QSize &requested, AVFrame *keep, bool *kept)
{
    if (kept)
        *kept = false;
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    const QSize size = requested.isEmpty() ? QSize(frame->width, frame->height) : requested;
    QImage image = picture(size);
    if (image.isNull())
        return {};
    if (!isPlanar420(frame->format) || size == QSize(frame->width, frame->height)) {
        // A 4:2:0 frame of an even size at its own size: the bands' row converter over the whole
        // picture, several times faster than libswscale's packed-RGB writer and the same samples.
        if (isPlanar420(frame->format) && size.width() % 2 == 0 && size.height() % 2 == 0) {
            const uint8_t *const planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
            const int strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
            return m_converter.convertBand(planes, strides, frame->format, 0, size.height(), image) ? image
                                                                                                     : QImage();
        }
        return m_converter.convert(frame, image) ? image : QImage();
    }
    const Way way = wayFor(frame, size.width(), size.height(), frame->format);
    // Bands convert as the whole picture does at even sizes (the sink's sizes are even).
    if (way != Way::general && size.width() % 2 == 0 && size.height() % 2 == 0) {
        const bool keeping = keep && keep->width == size.width() && keep->height == size.height() &&
                             isPlanar420(keep->format);
        if (!scaleInBands(frame, way, image, keeping ? keep : nullptr))
            return {};
        if (kept)
            *kept = keeping;
        return image;
    }
    // The planes made whole first: resizing the planes and converting the small result takes
    // libswscale's vectorised paths for both steps; one combined step falls back to its generic
    // packed-RGB writer, which costs about three times as much per frame.
    if (!m_planar || m_planar->width != size.width() || m_planar->height != size.height() ||
        m_planar->format != frame->format) {
        m_planar.reset(av_frame_alloc());
        if (!m_planar)
            return {};
        m_planar->width = size.width();
        m_planar->height = size.height();
        m_planar->format = frame->format;
        if (av_frame_get_buffer(m_planar.get(), 32) < 0) {
            m_planar.reset();
            return {};
        }
    }
    if (!shrinkPlanar(frame, way, m_planar.get(), m_resize) || !m_converter.convert(m_planar.get(), image))
        return {};
    return image;
}

bool FrameScaler::scaleToPlanar(const AVFrame *frame, AVFrame *target)
{
    if (!frame || frame->width <= 0 || frame->height <= 0 || !target || target->width <= 0 ||
        target->height <= 0 || !isPlanar420(target->format))
        return false;
    // The same filter the BGRA path shrinks the planes with, so both paths show the same picture.
    return shrinkPlanar(frame, wayFor(frame, target->width, target->height, target->format), target,
                        m_toPlanar);
}

bool FrameScaler::shrinkPlanar(const AVFrame *frame, Way way, AVFrame *target, ffmpeg::SwsPtr &context)
{
    if (way == Way::general)
        return resizePlanar(frame, target, context);
    if (way == Way::shrink && !beginShrink(frame, target->width, target->height))
        return false;
    shrinkRows(frame, way, target->width, 0, target->height, target->data, target->linesize);
    return true;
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
