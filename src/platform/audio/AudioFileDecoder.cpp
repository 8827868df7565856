#include "platform/audio/AudioFileDecoder.h"

#include "platform/MediaInput.h"
#include "platform/audio/AudioLengthCheck.h"
#include "platform/audio/AudioResampler.h"
#include "platform/audio/AudioStreamSeek.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const QString &path, int outputRate, QString *error,
                                                         Length length)
{
    auto fail = [&](const QString &why) -> std::unique_ptr<AudioFileDecoder> {
        if (error)
            *error = why;
        return nullptr;
    };
    std::unique_ptr<AudioFileDecoder> d(new AudioFileDecoder);
    d->m_input = MediaInput::open(path, MediaInput::Kind::Audio, error);
    if (!d->m_input)
        return nullptr;
    AVFormatContext *fmt = d->m_input->context();
    if (!d->m_input->findStreamInfo())
        return fail(QStringLiteral("Cannot read the stream information."));
    const AVCodec *codec = nullptr;
    d->m_stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d->m_stream < 0 || !codec)
        return fail(QStringLiteral("The file has no audio."));
    AVStream *st = fmt->streams[d->m_stream];
    if (!AudioResampler::acceptsSourceRate(st->codecpar->sample_rate))
        return fail(AudioResampler::sourceRateError(st->codecpar->sample_rate));
    d->m_codec = avcodec_alloc_context3(codec);
    if (!d->m_codec || avcodec_parameters_to_context(d->m_codec, st->codecpar) < 0 ||
        avcodec_open2(d->m_codec, codec, nullptr) < 0)
        return fail(QStringLiteral("Cannot decode that audio."));
    if (d->m_codec->sample_rate <= 0 || d->m_codec->ch_layout.nb_channels <= 0)
        return fail(QStringLiteral("Cannot decode that audio."));
    if (!AudioResampler::acceptsSourceRate(d->m_codec->sample_rate))
        return fail(AudioResampler::sourceRateError(d->m_codec->sample_rate));
    d->m_timeBase = av_q2d(st->time_base);
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        d->m_duration = st->duration * d->m_timeBase;
    else if (fmt->duration > 0)
        d->m_duration = fmt->duration / double(AV_TIME_BASE);
    if (length == Length::whole && AudioLengthCheck::isCutShort(fmt, d->m_stream))
        return fail(AudioLengthCheck::cutShortText());
    d->m_frame = av_frame_alloc();
    d->m_packet = av_packet_alloc();
    d->m_outRate = outputRate > 0 ? outputRate : 48000;
    if (!d->m_frame || !d->m_packet || !d->configureResampler())
        return fail(QStringLiteral("Cannot decode that audio."));
    return d;
}

AudioFileDecoder::~AudioFileDecoder()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
}

bool AudioFileDecoder::configureResampler()
{
    m_resampler.reset();
    m_resampler = AudioResampler::create(m_codec, m_outRate, 2);
    return m_resampler != nullptr;
}

void AudioFileDecoder::setOutputRate(int rate)
{
    if (rate > 0 && rate != m_outRate) {
        m_outRate = rate;
        configureResampler();
    }
}

bool AudioFileDecoder::seek(double seconds)
{
    seconds = seekAudioStream(m_input->context(), m_stream, m_timeBase, m_codec, seconds);
    configureResampler();
    m_pending.clear();
    m_pendingRead = 0;
    m_inputEnded = false;
    m_flushed = false;
    m_seekTarget = seconds;
    return m_resampler != nullptr;
}

void AudioFileDecoder::convert(const AVFrame *frame)
{
    if (m_resampler)
        m_resampler->convert(frame, m_pending);
}

int AudioFileDecoder::decodeMore()
{
    while (true) {
        const int rr = avcodec_receive_frame(m_codec, m_frame);
        if (rr == 0) {
            size_t before = m_pending.size();
            double pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE
                             ? m_frame->best_effort_timestamp * m_timeBase
                             : -1;
            AVStream *st = m_input->context()->streams[m_stream];
            if (pts >= 0 && st->start_time != AV_NOPTS_VALUE)
                pts -= st->start_time * m_timeBase;
            convert(m_frame);
            av_frame_unref(m_frame);
            if (m_seekTarget >= 0) {
                // Drop what lies before the asked position; the frame's own time says how much.
                if (pts < 0)
                    pts = m_seekTarget;
                const size_t produced = (m_pending.size() - before) / 2;
                const double skipSeconds = m_seekTarget - pts;
                size_t skip = skipSeconds > 0 ? size_t(std::llround(skipSeconds * m_outRate)) : 0;
                if (skip >= produced) {
                    m_pending.resize(before);
                } else {
                    m_pending.erase(m_pending.begin() + long(before),
                                    m_pending.begin() + long(before + skip * 2));
                    m_seekTarget = -1;
                }
            }
            return 1;
        }
        if (rr == AVERROR_EOF) {
            if (!m_flushed) {
                m_flushed = true;
                const size_t before = m_pending.size();
                convert(nullptr);
                if (m_pending.size() > before)
                    return 1;
            }
            return 0;
        }
        if (rr != AVERROR(EAGAIN))
            return -1;
        if (m_inputEnded)
            return 0;
        const int rd = av_read_frame(m_input->context(), m_packet);
        if (rd == AVERROR_EOF) {
            m_inputEnded = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (rd < 0)
            return -1;
        if (m_packet->stream_index == m_stream) {
            const int sr = avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
            if (sr >= 0)
                ++m_packetsDecoded;
            if (sr < 0 && sr != AVERROR(EAGAIN) && sr != AVERROR_INVALIDDATA)
                return -1;
        } else {
            av_packet_unref(m_packet);
        }
    }
}

int AudioFileDecoder::read(float *out, int maxFrames)
{
    int written = 0;
    while (written < maxFrames) {
        const size_t available = (m_pending.size() - m_pendingRead) / 2;
        if (available == 0) {
            m_pending.clear();
            m_pendingRead = 0;
            const int r = decodeMore();
            if (r < 0)
                return written > 0 ? written : -1;
            if (r == 0)
                break;
            continue;
        }
        const size_t n = std::min(available, size_t(maxFrames - written));
        std::memcpy(out + size_t(written) * 2, m_pending.data() + m_pendingRead, n * 2 * sizeof(float));
        m_pendingRead += n * 2;
        written += int(n);
    }
    return written;
}
