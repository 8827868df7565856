#pragma once

#include "platform/media/FFmpegPtr.h"
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>

// How remuxVideo changes the copy; the defaults copy the first stream untouched.
struct RemuxOptions {
    // Added to every timestamp. A positive shift gives the file an empty leading edit (its
    // presentation starts late); a negative one an edit list that cuts the front away, keeping the
    // cut packets for the decoder. Needs keepNegativeTimestamps to survive the muxer.
    double shiftSeconds = 0;
    bool keepNegativeTimestamps = false;
    // A display matrix turning the picture clockwise by this angle (the meaning of
    // av_display_rotation_set in this FFmpeg; a phone's portrait video turns by 90).
    std::optional<double> clockwiseDegrees;
    // Writes the sample table before the media data.
    bool headerFirst = false;
};

// Copies the first stream of an MP4 into a new MP4, changed as `options` say.
inline bool remuxVideo(const QString &from, const QString &to, const RemuxOptions &options)
{
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, from.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return false;
    const ffmpeg::InputPtr in(opened);
    AVFormatContext *allocated = nullptr;
    avformat_alloc_output_context2(&allocated, nullptr, "mp4", to.toLocal8Bit().constData());
    const ffmpeg::OutputPtr out(allocated);
    bool ok = out != nullptr;
    if (ok) {
        AVStream *st = avformat_new_stream(out.get(), nullptr);
        avcodec_parameters_copy(st->codecpar, in->streams[0]->codecpar);
        st->codecpar->codec_tag = 0;
        st->time_base = in->streams[0]->time_base;
        if (options.keepNegativeTimestamps)
            out->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
        if (options.clockwiseDegrees) {
            auto *matrix = reinterpret_cast<int32_t *>(
                av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            av_display_rotation_set(matrix, *options.clockwiseDegrees);
        }
        const int64_t shift =
            av_rescale_q(llround(options.shiftSeconds * 1e6), AVRational{1, 1000000}, st->time_base);
        AVDictionary *muxerOptions = nullptr;
        if (options.headerFirst)
            av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
        ok = avio_open(&out->pb, to.toLocal8Bit().constData(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(out.get(), &muxerOptions) >= 0;
        av_dict_free(&muxerOptions);
        const ffmpeg::PacketPtr pkt(av_packet_alloc());
        while (ok && av_read_frame(in.get(), pkt.get()) >= 0) {
            av_packet_rescale_ts(pkt.get(), in->streams[0]->time_base, st->time_base);
            if (shift != 0) {
                pkt->pts += shift;
                pkt->dts += shift;
            }
            pkt->stream_index = 0;
            ok = av_interleaved_write_frame(out.get(), pkt.get()) >= 0;
            av_packet_unref(pkt.get());
        }
        ok = ok && av_write_trailer(out.get()) >= 0;
    }
    return ok;
}

// Copies an MP4 with a display matrix turning the picture clockwise by the given angle.
inline bool remuxWithRotation(const QString &from, const QString &to, double clockwiseDegrees)
{
    RemuxOptions options;
    options.clockwiseDegrees = clockwiseDegrees;
    return remuxVideo(from, to, options);
}

// Copies an MP4, moving every timestamp by `shiftSeconds` (see RemuxOptions::shiftSeconds).
inline bool remuxShifted(const QString &from, const QString &to, double shiftSeconds,
                         bool headerFirst = false)
{
    RemuxOptions options;
    options.shiftSeconds = shiftSeconds;
    options.keepNegativeTimestamps = true;
    options.headerFirst = headerFirst;
    return remuxVideo(from, to, options);
}
