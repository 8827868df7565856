#include "platform/media/DecodeCheck.h"

#include "platform/MediaInput.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace
{
struct DecodeCheckCodecFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct DecodeCheckPacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct DecodeCheckFrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

int64_t checkTicks(const MediaTime &time, const AVStream *stream)
{
    return av_rescale_q_rnd(time.value(), AVRational{1, int(time.timescale())}, stream->time_base,
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}
} // namespace

DecodeCheck DecodeCheck::run(const QString &path, const MediaTime &start, const MediaTime &end)
{
    DecodeCheck check;
    auto input = MediaInput::open(path, MediaInput::Kind::Video, &check.error);
    if (!input)
        return check;
    AVFormatContext *format = input->context();
    if (!input->findStreamInfo(&check.error))
        return check;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        check.error = QStringLiteral("The file has no video track.");
        return check;
    }
    AVStream *video = format->streams[index];
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec *codec = avcodec_find_decoder(video->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, DecodeCheckCodecFree> decoder(codec ? avcodec_alloc_context3(codec)
                                                                        : nullptr);
    std::unique_ptr<AVPacket, DecodeCheckPacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, DecodeCheckFrameFree> frame(av_frame_alloc());
    if (!decoder || !packet || !frame || avcodec_parameters_to_context(decoder.get(), video->codecpar) < 0) {
        check.error = QStringLiteral("No decoder for the video track.");
        return check;
    }
    decoder->pkt_timebase = video->time_base;
    // Two frame threads: each picture is still decoded by one of them, so its marks are its own.
    // The decoder conceals damage as a player's does and marks the pictures it had to conceal:
    // those, and pictures that never came, count. (Strict checking would also refuse the cars'
    // own SEI messages, whose pictures are fine.)
    decoder->thread_count = 2;
    decoder->thread_type = FF_THREAD_FRAME;
    // The check looks for damage, not at the pictures: the deblocking filter is skipped (it
    // cannot fail), which saves about a third of the work.
    decoder->skip_loop_filter = AVDISCARD_ALL;
    decoder->flags2 |= AV_CODEC_FLAG2_FAST;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        check.error = QStringLiteral("Could not open the video decoder.");
        return check;
    }
    check.opened = true;
    const int64_t from = start.isNumeric() ? checkTicks(start, video) : 0;
    const int64_t to = end.isNumeric() ? checkTicks(end, video) : INT64_MAX;
    avformat_seek_file(format, index, INT64_MIN, from, from, 0);
    // One millisecond of slack at the start, as the export's reader takes it.
    const int64_t slack = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1000}, video->time_base));
    auto inStretch = [&](int64_t pts) { return pts != AV_NOPTS_VALUE && pts + slack >= from && pts < to; };
    int clean = 0;
    auto receive = [&]() {
        for (;;) {
            const int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            if (rc < 0)
                return; // counted through the pictures that never came
            const int64_t pts =
                frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            const bool damaged = frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT);
            if (inStretch(pts) && !damaged)
                ++clean;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == index) {
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (pts != AV_NOPTS_VALUE && pts >= to) {
                av_packet_unref(packet.get());
                break;
            }
            if (inStretch(pts))
                ++check.packets;
            if (avcodec_send_packet(decoder.get(), packet.get()) >= 0)
                receive(); // a packet refused gives no picture, which counts below
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    check.damaged = std::max(0, check.packets - clean);
    return check;
}
