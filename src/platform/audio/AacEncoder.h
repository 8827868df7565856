#pragma once

#include "platform/media/FFmpegPtr.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

// Encodes interleaved float32 frames as AAC (FFmpeg's aac encoder) into packets for an MP4
// track: global header (the track's description is in parameters() from the start), times in
// 1/sampleRate, the encoder's priming samples before time 0 as negative times, and a last packet
// that lasts only as long as the frames it carries, so the track is exactly as long as what was
// given. One thread at a time.
class AacEncoder
{
  public:
    using Sink = std::function<void(AVPacket *packet)>; // the packet stays the encoder's

    static std::unique_ptr<AacEncoder> create(int sampleRate, int channels, int64_t bitRate,
                                              QString *error = nullptr);
    ~AacEncoder();
    AacEncoder(const AacEncoder &) = delete;
    AacEncoder &operator=(const AacEncoder &) = delete;

    // The track's description (codec, rate, layout, extradata); owned by the encoder.
    const AVCodecParameters *parameters() const { return m_parameters.get(); }
    int sampleRate() const { return m_rate; }
    int64_t framesGiven() const { return m_given; }

    // False on an encoder error (the error stays in errorString()).
    bool encode(const float *interleaved, int frames, const Sink &sink);
    // Encodes what is left and drains the encoder.
    bool finish(const Sink &sink);
    QString errorString() const { return m_error; }

  private:
    AacEncoder() = default;
    bool sendBlock(int frames, const Sink &sink);
    bool drain(const Sink &sink);

    ffmpeg::CodecPtr m_codec;
    ffmpeg::ParametersPtr m_parameters;
    ffmpeg::FramePtr m_frame;
    ffmpeg::PacketPtr m_packet;
    int m_rate = 48000;
    int m_channels = 2;
    std::vector<float> m_pending; // interleaved frames short of a full block
    int64_t m_nextPts = 0;
    int64_t m_given = 0;
    QString m_error;
};
