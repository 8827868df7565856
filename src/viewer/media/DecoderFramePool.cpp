#include "viewer/media/DecoderFramePool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <atomic>
#include <mutex>

namespace
{
// At least FFmpeg's own alignment of planes and strides on every machine it builds for.
constexpr size_t kAlign = 64;
} // namespace

struct DecoderFramePool::State {
    std::mutex lock;              // guards pool and bytes
    AVBufferPool *pool = nullptr; // buffers of `bytes`
    size_t bytes = 0;
    std::atomic<uint64_t> made{0};

    ~State() { av_buffer_pool_uninit(&pool); } // buffers still out are freed when they return

    static AVBufferRef *allocate(void *opaque, size_t bytes)
    {
        static_cast<State *>(opaque)->made.fetch_add(1, std::memory_order_relaxed);
        return av_buffer_alloc(bytes);
    }
};

DecoderFramePool::DecoderFramePool() : m_state(std::make_unique<State>()) {}

DecoderFramePool::~DecoderFramePool() = default;

void DecoderFramePool::attach(AVCodecContext *codec)
{
    codec->opaque = m_state.get();
    codec->get_buffer2 = &DecoderFramePool::getBuffer;
}

uint64_t DecoderFramePool::made() const
{
    return m_state->made.load(std::memory_order_relaxed);
}

int DecoderFramePool::getBuffer(AVCodecContext *codec, AVFrame *frame, int flags)
{
    auto *state = static_cast<State *>(codec->opaque);
    const auto format = AVPixelFormat(frame->format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    if (!state || !desc || codec->codec_type != AVMEDIA_TYPE_VIDEO || !codec->codec ||
        !(codec->codec->capabilities & AV_CODEC_CAP_DR1) ||
        (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) || frame->width <= 0 ||
        frame->height <= 0)
        return avcodec_default_get_buffer2(codec, frame, flags);

    // FFmpeg's own layout: the codec's aligned dimensions, the width widened until every stride
    // is aligned (strides kept in proportion), and a vector of padding after each plane.
    int width = frame->width, height = frame->height;
    int strideAlign[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(codec, &width, &height, strideAlign);
    int linesize[4] = {};
    for (bool aligned = false; !aligned;) {
        if (av_image_fill_linesizes(linesize, format, width) < 0)
            return AVERROR(EINVAL);
        width += width & ~(width - 1);
        aligned = true;
        for (int i = 0; i < 4; ++i)
            aligned = aligned && (strideAlign[i] <= 0 || linesize[i] % strideAlign[i] == 0);
    }
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i)
        strides[i] = linesize[i];
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, height, strides) < 0)
        return AVERROR(EINVAL);
    size_t offsets[4] = {};
    size_t bytes = 0;
    for (int i = 0; i < 4; ++i) {
        offsets[i] = bytes;
        if (sizes[i])
            bytes += (sizes[i] + 16 + kAlign - 1 + kAlign - 1) & ~(kAlign - 1);
    }

    AVBufferRef *buffer = nullptr;
    {
        std::lock_guard locked(state->lock);
        if (!state->pool || state->bytes != bytes) {
            // The pool frees the old size's buffers as they come back.
            av_buffer_pool_uninit(&state->pool);
            state->pool = av_buffer_pool_init2(bytes, state, &State::allocate, nullptr);
            state->bytes = bytes;
        }
        if (state->pool)
            buffer = av_buffer_pool_get(state->pool);
    }
    if (!buffer)
        return AVERROR(ENOMEM);
    frame->buf[0] = buffer;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        const bool plane = i < 4 && sizes[i] > 0;
        frame->data[i] = plane ? buffer->data + offsets[i] : nullptr;
        frame->linesize[i] = plane ? linesize[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}
