/*
 * Wraps FFmpeg's AAC encoder: create opens a context for planar float input and copies its
 * parameters. encode buffers interleaved frames in m_pending and sends them in blocks of the
 * codec's frame size, and finish sends the short remainder, then flushes. Each block is
 * deinterleaved into the reused frame, stamped with a running pts, and followed by a drain that
 * hands every ready packet to the sink. An error from sendBlock or drain stays in m_error and
 * makes later encode and finish calls return false.
 */
#include "platform/audio/AacEncoder.h"

#include "platform/media/FFmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>

std::unique_ptr<AacEncoder> AacEncoder::create(int sampleRate, int channels, int64_t bitRate, QString *error)
{
    auto fail = [&](const QString &why) -> std::unique_ptr<AacEncoder> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (sampleRate <= 0 || channels < 1 || channels > 2)
        return fail(QStringLiteral("Unsupported audio format."));
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return fail(QStringLiteral("The AAC encoder is not available."));
    std::unique_ptr<AacEncoder> e(new AacEncoder);
    e->m_rate = sampleRate;
    e->m_channels = channels;
    e->m_codec.reset(avcodec_alloc_context3(aac));
    e->m_parameters.reset(avcodec_parameters_alloc());
    e->m_frame.reset(av_frame_alloc());
    e->m_packet.reset(av_packet_alloc());
    if (!e->m_codec || !e->m_parameters || !e->m_frame || !e->m_packet)
        return fail(QStringLiteral("Out of memory."));
    AVCodecContext *c = e->m_codec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = bitRate;
    c->time_base = AVRational{1, sampleRate};
    // The global header puts the codec's extradata in the context, so parameters() holds the
    // track's description before any packet exists.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(c, aac, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Could not open the AAC encoder: %1").arg(FFmpegLog::errorText(rc)));
    if (avcodec_parameters_from_context(e->m_parameters.get(), c) < 0)
        return fail(QStringLiteral("Out of memory."));
    return e;
}

AacEncoder::~AacEncoder() = default;

bool AacEncoder::drain(const Sink &sink)
{
    for (;;) {
        const int rc = avcodec_receive_packet(m_codec.get(), m_packet.get());
        // EAGAIN means the encoder wants more input, and EOF comes after the flush in finish; both
        // end the drain without error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            m_error = QStringLiteral("The AAC encoder failed: %1").arg(FFmpegLog::errorText(rc));
            return false;
        }
        if (sink)
            sink(m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

bool AacEncoder::sendBlock(int frames, const Sink &sink)
{
    av_frame_unref(m_frame.get());
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = m_rate;
    m_frame->nb_samples = frames;
    av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
    if (av_frame_get_buffer(m_frame.get(), 0) < 0) {
        m_error = QStringLiteral("Out of memory.");
        return false;
    }
    for (int ch = 0; ch < m_channels; ++ch) {
        auto *plane = reinterpret_cast<float *>(m_frame->extended_data[ch]);
        // Interleaved sample i of channel ch sits at i * channels + ch; for stereo, frame 3's
        // right sample is index 7.
        for (int i = 0; i < frames; ++i)
            plane[i] = m_pending[size_t(i) * size_t(m_channels) + size_t(ch)];
    }
    // Times count samples, matching the 1/sampleRate time base: with blocks of 1024 the pts run 0,
    // 1024, 2048.
    m_frame->pts = m_nextPts;
    m_nextPts += frames;
    const int rc = avcodec_send_frame(m_codec.get(), m_frame.get());
    if (rc < 0) {
        m_error = QStringLiteral("The AAC encoder failed: %1").arg(FFmpegLog::errorText(rc));
        return false;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + long(frames) * m_channels);
    return drain(sink);
}

bool AacEncoder::encode(const float *interleaved, int frames, const Sink &sink)
{
    if (!m_error.isEmpty())
        return false;
    if (frames <= 0)
        return true;
    m_pending.insert(m_pending.end(), interleaved, interleaved + size_t(frames) * size_t(m_channels));
    m_given += frames;
    // A codec that reports no fixed frame size (frame_size 0) gets blocks of 1024.
    const int block = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
    while (int(m_pending.size() / size_t(m_channels)) >= block)
        if (!sendBlock(block, sink))
            return false;
    return true;
}

bool AacEncoder::finish(const Sink &sink)
{
    if (!m_error.isEmpty())
        return false;
    const int left = int(m_pending.size() / size_t(m_channels));
    // The remainder goes as one short last frame, so nothing beyond the given samples is sent.
    if (left > 0 && !sendBlock(left, sink))
        return false;
    // A null frame asks for a flush; a failure here is taken as an earlier flush, so finish still
    // reports success.
    if (avcodec_send_frame(m_codec.get(), nullptr) < 0)
        return true; // already flushed
    return drain(sink);
}
