#pragma once

#include <memory>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

// Owning pointers to FFmpeg's objects, each freed by its matching call. Every FFmpeg object the
// program allocates goes into one of these the moment it exists. Deleters accept null.
namespace ffmpeg
{

struct FrameDeleter {
    void operator()(AVFrame *frame) const; // av_frame_free
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const; // av_packet_free
};
struct CodecDeleter {
    void operator()(AVCodecContext *codec) const; // avcodec_free_context
};
struct ParametersDeleter {
    void operator()(AVCodecParameters *parameters) const; // avcodec_parameters_free
};
// A demuxer's context from avformat_open_input: avformat_close_input, which also closes the
// input it opened.
struct InputDeleter {
    void operator()(AVFormatContext *format) const;
};
// A muxer's context from avformat_alloc_output_context2: closes the output avio_open opened
// (not a custom one, AVFMT_FLAG_CUSTOM_IO, whose owner frees it), then avformat_free_context.
struct OutputDeleter {
    void operator()(AVFormatContext *format) const;
};
struct SwsDeleter {
    void operator()(SwsContext *sws) const; // sws_freeContext
};
struct SwrDeleter {
    void operator()(SwrContext *swr) const; // swr_free
};

using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersDeleter>;
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

} // namespace ffmpeg
