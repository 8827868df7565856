#pragma once

#include "platform/media/FFmpegPtr.h"

#include <QString>

#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct SwrContext;

// The one place the audio readers turn a decoder's frames into interleaved float32 at the rate
// and channel count they hand on, so the channel-layout handling is written (and mended) once.
class AudioResampler
{
  public:
    // The sample rates the readers take from a file: what the engine plays. A file that states
    // another rate is refused (a rate of a few hertz would make every second of it hours of
    // output).
    static constexpr int kMinSourceRate = 8000;
    static constexpr int kMaxSourceRate = 384000;
    static bool acceptsSourceRate(int rate) { return rate >= kMinSourceRate && rate <= kMaxSourceRate; }
    // The reason given for a refused rate.
    static QString sourceRateError(int rate);

    // Null when libswresample refuses the conversion. A mono source asked for stereo plays at
    // full level on both sides, as it is heard, not 3 dB down.
    static std::unique_ptr<AudioResampler> create(const AVCodecContext *codec, int outRate, int outChannels);
    ~AudioResampler();
    AudioResampler(const AudioResampler &) = delete;
    AudioResampler &operator=(const AudioResampler &) = delete;

    // Converts frame (null drains what the resampler still holds) and appends the result to out.
    void convert(const AVFrame *frame, std::vector<float> &out);

  private:
    AudioResampler(ffmpeg::SwrPtr swr, int outChannels) : m_swr(std::move(swr)), m_outChannels(outChannels) {}

    ffmpeg::SwrPtr m_swr;
    int m_outChannels = 0;
};
