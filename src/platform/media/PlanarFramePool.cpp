#include "platform/media/PlanarFramePool.h"

#include <QMutex>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include <atomic>

namespace
{
constexpr int kAlign = 64;
// Luma stride rounded to the alignment; chroma strides half of it.
int lumaStride(int width)
{
    return (width + kAlign - 1) & ~(kAlign - 1);
}
} // namespace

struct PlanarFramePool::State {
    QMutex lock;                  // guards the two fields below
    AVBufferPool *pool = nullptr; // buffers of `size`
    QSize size;
    std::atomic<uint64_t> made{0}; // counted by the allocator, which runs under the pool's own lock

    ~State() { av_buffer_pool_uninit(&pool); } // buffers still out are freed when they return

    static AVBufferRef *allocate(void *opaque, size_t bytes)
    {
        static_cast<State *>(opaque)->made.fetch_add(1);
        return av_buffer_alloc(bytes);
    }
};

PlanarFramePool::PlanarFramePool() : m_state(std::make_shared<State>()) {}

PlanarFramePool::~PlanarFramePool() = default;

ffmpeg::FramePtr PlanarFramePool::acquire(QSize size)
{
    if (size.isEmpty() || (size.width() & 1) || (size.height() & 1))
        return nullptr;
    const int stride = lumaStride(size.width());
    const size_t luma = size_t(stride) * size_t(size.height());
    const size_t chroma = (size_t(stride / 2) * size_t(size.height() / 2) + kAlign - 1) & ~size_t(kAlign - 1);
    // A spare luma row and a vector after the planes for writes and reads past the last pixel.
    const size_t bytes = luma + 2 * chroma + size_t(stride) + kAlign;
    AVBufferRef *buffer = nullptr;
    {
        QMutexLocker locked(&m_state->lock);
        if (!m_state->pool || m_state->size != size) {
            // The pool frees the old size's buffers as they come back.
            av_buffer_pool_uninit(&m_state->pool);
            m_state->pool = av_buffer_pool_init2(bytes, m_state.get(), &State::allocate, nullptr);
            m_state->size = size;
        }
        if (m_state->pool)
            buffer = av_buffer_pool_get(m_state->pool);
    }
    if (!buffer)
        return nullptr;
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!frame) {
        av_buffer_unref(&buffer);
        return nullptr;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    frame->buf[0] = buffer;
    frame->data[0] = buffer->data;
    frame->data[1] = buffer->data + luma;
    frame->data[2] = buffer->data + luma + chroma;
    frame->linesize[0] = stride;
    frame->linesize[1] = stride / 2;
    frame->linesize[2] = stride / 2;
    return frame;
}

uint64_t PlanarFramePool::made() const
{
    return m_state->made.load();
}
