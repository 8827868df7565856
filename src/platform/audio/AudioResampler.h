#pragma once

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
    // Null when libswresample refuses the conversion. A mono source asked for stereo plays at
    // full level on both sides, as it is heard, not 3 dB down.
    static std::unique_ptr<AudioResampler> create(const AVCodecContext *codec, int outRate, int outChannels);
    ~AudioResampler();
    AudioResampler(const AudioResampler &) = delete;
    AudioResampler &operator=(const AudioResampler &) = delete;

    // Converts frame (null drains what the resampler still holds) and appends the result to out.
    void convert(const AVFrame *frame, std::vector<float> &out);

  private:
    AudioResampler(SwrContext *swr, int outChannels) : m_swr(swr), m_outChannels(outChannels) {}

    SwrContext *m_swr = nullptr;
    int m_outChannels = 0;
};
