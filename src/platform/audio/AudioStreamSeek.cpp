/*
 * Seeks the demuxer backward to the packet at or before a time, converted to stream timestamps
 * from the stream's start, then empties the decoder.
 */
#include "platform/audio/AudioStreamSeek.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdint>

double seekAudioStream(AVFormatContext *format, int stream, double timeBase, AVCodecContext *codec,
                       double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const AVStream *st = format->streams[stream];
    // Example: 0.5 s at a time base of 0.001 gives timestamp 500.
    const int64_t ts = timeBase > 0 ? int64_t(std::floor(seconds / timeBase)) : 0;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    av_seek_frame(format, stream, start + ts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    return seconds;
}
