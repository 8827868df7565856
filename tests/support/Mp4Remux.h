#pragma once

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
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, from.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return false;
    AVFormatContext *out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mp4", to.toLocal8Bit().constData());
    bool ok = out != nullptr;
    if (ok) {
        AVStream *st = avformat_new_stream(out, nullptr);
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
             avformat_write_header(out, &muxerOptions) >= 0;
        av_dict_free(&muxerOptions);
        AVPacket *pkt = av_packet_alloc();
        while (ok && av_read_frame(in, pkt) >= 0) {
            av_packet_rescale_ts(pkt, in->streams[0]->time_base, st->time_base);
            if (shift != 0) {
                pkt->pts += shift;
                pkt->dts += shift;
            }
            pkt->stream_index = 0;
            ok = av_interleaved_write_frame(out, pkt) >= 0;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        ok = ok && av_write_trailer(out) >= 0;
        avio_closep(&out->pb);
        avformat_free_context(out);
    }
    avformat_close_input(&in);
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
