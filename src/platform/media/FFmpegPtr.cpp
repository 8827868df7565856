/*
 * Implements the deleters behind the ffmpeg owning pointers, each calling the FFmpeg free function
 * for its type. Most of those functions take the pointer's address and null it. The output deleter
 * first decides whether the context's I/O is its own to close.
 */
#include "platform/media/FFmpegPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg
{

void FrameDeleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
}

void PacketDeleter::operator()(AVPacket *packet) const
{
    av_packet_free(&packet);
}

void CodecDeleter::operator()(AVCodecContext *codec) const
{
    avcodec_free_context(&codec);
}

void ParametersDeleter::operator()(AVCodecParameters *parameters) const
{
    avcodec_parameters_free(&parameters);
}

void InputDeleter::operator()(AVFormatContext *format) const
{
    avformat_close_input(&format);
}

void OutputDeleter::operator()(AVFormatContext *format) const
{
    if (!format)
        return;
    // The context opened its own output only when no custom AVIOContext was attached and the muxer
    // writes to a file at all; otherwise pb is someone else's or absent.
    const bool ownsOutput = !(format->flags & AVFMT_FLAG_CUSTOM_IO) &&
                            !(format->oformat && (format->oformat->flags & AVFMT_NOFILE));
    if (ownsOutput && format->pb)
        avio_closep(&format->pb);
    // avformat_free_context does not close pb, hence the close above.
    avformat_free_context(format);
}

void SwsDeleter::operator()(SwsContext *sws) const
{
    sws_freeContext(sws);
}

void SwrDeleter::operator()(SwrContext *swr) const
{
    swr_free(&swr);
}

} // namespace ffmpeg
