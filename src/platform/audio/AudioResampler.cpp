/*
 * Turns a decoder's frames into interleaved float32 through libswresample. create() builds one
 * conversion from the codec's layout, sample format and rate to the asked rate and channel count,
 * and convert() appends each frame's output to a caller's vector; a null frame drains what the
 * resampler still buffers.
 */
#include "platform/audio/AudioResampler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

QString AudioResampler::sourceRateError(int rate)
{
    return QStringLiteral("Unsupported sample rate: %1 Hz (audio from 8 kHz to 384 kHz can be used).")
        .arg(rate);
}

std::unique_ptr<AudioResampler> AudioResampler::create(const AVCodecContext *codec, int outRate,
                                                       int outChannels)
{
    // Zeroed: each copy below first releases what its destination holds, and a stack leftover
    // that looks like a custom layout would send a stray pointer to av_free.
    AVChannelLayout in{};
    if (av_channel_layout_copy(&in, &codec->ch_layout) < 0)
        return nullptr;
    // An unspecified order gets the default layout for its channel count, and the equal-count copy
    // below then takes that default too.
    if (in.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, in.nb_channels);
    AVChannelLayout out{};
    // The same count keeps the source's layout, so nothing is remixed; any other count gets the
    // default layout for it (six in, two out: the default stereo).
    if (outChannels == in.nb_channels)
        av_channel_layout_copy(&out, &in);
    else
        av_channel_layout_default(&out, outChannels);
    SwrContext *allocated = nullptr;
    const int rc = swr_alloc_set_opts2(&allocated, &out, AV_SAMPLE_FMT_FLT, outRate, &in, codec->sample_fmt,
                                       codec->sample_rate, 0, nullptr);
    ffmpeg::SwrPtr swr(allocated);
    // One input row with a gain of 1.0 for each output channel, so a mono sample of 0.5 comes out
    // as 0.5 on the left and 0.5 on the right. It is set only when the allocation succeeded.
    if (rc >= 0 && in.nb_channels == 1 && outChannels == 2) {
        const double matrix[2] = {1.0, 1.0};
        swr_set_matrix(swr.get(), matrix, 1);
    }
    // Both layouts are released before either return below, so the failure path leaks neither.
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (rc < 0 || swr_init(swr.get()) < 0)
        return nullptr;
    return std::unique_ptr<AudioResampler>(new AudioResampler(std::move(swr), outChannels));
}

AudioResampler::~AudioResampler() = default;

void AudioResampler::convert(const AVFrame *frame, std::vector<float> &out)
{
    // This is an upper bound on the output for nb_samples of input plus what is buffered; a null
    // frame asks only for the buffered part.
    const int capacity = swr_get_out_samples(m_swr.get(), frame ? frame->nb_samples : 0);
    if (capacity <= 0)
        return;
    const size_t ch = size_t(m_outChannels);
    const size_t base = out.size();
    // Grows by the bound, then trims to what was converted. Stereo with a capacity of 1200 adds
    // 2400 floats; 1176 converted trims to base + 2352, and a negative result trims back to base.
    out.resize(base + size_t(capacity) * ch);
    uint8_t *dst = reinterpret_cast<uint8_t *>(out.data() + base);
    const int got = swr_convert(m_swr.get(), &dst, capacity,
                                frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                                frame ? frame->nb_samples : 0);
    out.resize(base + size_t(std::max(got, 0)) * ch);
}
