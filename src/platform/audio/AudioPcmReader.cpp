#include "platform/audio/AudioPcmReader.h"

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

std::unique_ptr<AudioPcmReader> AudioPcmReader::open(const QString &path, QString *error, bool *noAudio,
                                                     bool *unsupported)
{
    auto fail = [&](const QString &why) -> std::unique_ptr<AudioPcmReader> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (noAudio)
        *noAudio = false;
    if (unsupported)
        *unsupported = false;
    std::unique_ptr<AudioPcmReader> r(new AudioPcmReader);
    r->m_input = MediaInput::open(path, MediaInput::Kind::Audio, error);
    if (!r->m_input)
        return nullptr;
    AVFormatContext *fmt = r->m_input->context();
    if (!r->m_input->findStreamInfo())
        return fail(QStringLiteral("Cannot read the stream information."));
    const AVCodec *codec = nullptr;
    r->m_stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (r->m_stream < 0 || !codec) {
        if (noAudio)
            *noAudio = r->m_stream == AVERROR_STREAM_NOT_FOUND;
        return fail(QStringLiteral("The file has no audio."));
    }
    AVStream *st = fmt->streams[r->m_stream];
    if (!AudioResampler::acceptsSourceRate(st->codecpar->sample_rate)) {
        if (unsupported)
            *unsupported = true;
        return fail(AudioResampler::sourceRateError(st->codecpar->sample_rate));
    }
    r->m_source.sampleRate = std::max(st->codecpar->sample_rate, 0);
    r->m_source.channels = std::max(st->codecpar->ch_layout.nb_channels, 0);
    r->m_codec = avcodec_alloc_context3(codec);
    if (!r->m_codec || avcodec_parameters_to_context(r->m_codec, st->codecpar) < 0 ||
        avcodec_open2(r->m_codec, codec, nullptr) < 0)
        return fail(QStringLiteral("Cannot decode that audio."));
    if (r->m_codec->sample_rate <= 0 || r->m_codec->ch_layout.nb_channels <= 0)
        return fail(QStringLiteral("Cannot decode that audio."));
    if (!AudioResampler::acceptsSourceRate(r->m_codec->sample_rate)) {
        if (unsupported)
            *unsupported = true;
        return fail(AudioResampler::sourceRateError(r->m_codec->sample_rate));
    }
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        r->m_duration = st->duration * av_q2d(st->time_base);
    else if (fmt->duration > 0)
        r->m_duration = fmt->duration / double(AV_TIME_BASE);
    r->m_durationKnown = fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    if (AudioLengthCheck::isCutShort(fmt, r->m_stream))
        return fail(AudioLengthCheck::cutShortText());
    r->m_timeBase = av_q2d(st->time_base);
    r->m_frame = av_frame_alloc();
    r->m_packet = av_packet_alloc();
    if (!r->m_frame || !r->m_packet)
        return fail(QStringLiteral("Cannot decode that audio."));
    return r;
}

AudioPcmReader::~AudioPcmReader()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
}

bool AudioPcmReader::setOutput(int sampleRate, int channels)
{
    m_resampler.reset();
    m_outRate = sampleRate > 0 ? sampleRate : m_codec->sample_rate;
    m_outChannels = channels > 0 ? channels : m_codec->ch_layout.nb_channels;
    m_resampler = AudioResampler::create(m_codec, m_outRate, m_outChannels);
    return m_resampler != nullptr;
}

void AudioPcmReader::limitWork(std::chrono::milliseconds budget, const std::atomic<bool> *cancel)
{
    m_input->limitWork(budget, cancel);
}

bool AudioPcmReader::timedOut() const
{
    return m_input->expired();
}

int AudioPcmReader::decodeMore()
{
    while (true) {
        if (m_input->expired())
            return -1;
        const int rr = avcodec_receive_frame(m_codec, m_frame);
        if (rr == 0) {
            const size_t before = m_pending.size();
            double pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE
                             ? double(m_frame->best_effort_timestamp) * m_timeBase
                             : -1;
            const AVStream *st = m_input->context()->streams[m_stream];
            if (pts >= 0 && st->start_time != AV_NOPTS_VALUE)
                pts -= double(st->start_time) * m_timeBase;
            m_resampler->convert(m_frame, m_pending);
            av_frame_unref(m_frame);
            if (m_seekTarget >= 0) {
                // What lies before the asked position goes; the frame's own time says how much.
                const size_t ch = size_t(m_outChannels);
                const size_t produced = (m_pending.size() - before) / ch;
                const double skipSeconds = m_seekTarget - (pts < 0 ? m_seekTarget : pts);
                const size_t skip = skipSeconds > 0 ? size_t(std::llround(skipSeconds * m_outRate)) : 0;
                if (skip >= produced) {
                    m_pending.resize(before);
                } else {
                    m_pending.erase(m_pending.begin() + long(before),
                                    m_pending.begin() + long(before + skip * ch));
                    m_seekTarget = -1;
                }
            }
            return 1;
        }
        if (rr == AVERROR_EOF) {
            if (!m_flushed) {
                m_flushed = true;
                const size_t before = m_pending.size();
                m_resampler->convert(nullptr, m_pending);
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
            // A packet the decoder refuses is damage in the file, not something to skip over.
            const int sr = avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
            if (sr >= 0)
                ++m_packetsDecoded;
            if (sr < 0 && sr != AVERROR(EAGAIN))
                return -1;
        } else {
            av_packet_unref(m_packet);
        }
    }
}

int AudioPcmReader::read(float *out, int maxFrames)
{
    if (m_failed)
        return -1;
    if (!m_resampler && !setOutput(m_outRate, m_outChannels)) {
        m_failed = true;
        return -1;
    }
    const size_t ch = size_t(m_outChannels);
    int written = 0;
    while (written < maxFrames) {
        const size_t available = (m_pending.size() - m_pendingRead) / ch;
        if (available == 0) {
            m_pending.clear();
            m_pendingRead = 0;
            const int r = decodeMore();
            if (r < 0) {
                m_failed = true;
                return -1;
            }
            if (r == 0)
                break;
            continue;
        }
        const size_t n = std::min(available, size_t(maxFrames - written));
        std::memcpy(out + size_t(written) * ch, m_pending.data() + m_pendingRead, n * ch * sizeof(float));
        m_pendingRead += n * ch;
        written += int(n);
    }
    m_framesOut += written;
    if (written == 0 && maxFrames > 0 && endsEarly()) {
        m_failed = true;
        m_endedEarly = true;
        return -1;
    }
    return written;
}

bool AudioPcmReader::seek(double seconds)
{
    if (m_failed)
        return false;
    seconds = seekAudioStream(m_input->context(), m_stream, m_timeBase, m_codec, seconds);
    if (!setOutput(m_outRate, m_outChannels)) {
        m_failed = true;
        return false;
    }
    m_pending.clear();
    m_pendingRead = 0;
    m_inputEnded = false;
    m_flushed = false;
    m_seekTarget = seconds;
    // The length check measures from the file's start.
    m_framesOut = int64_t(std::llround(seconds * m_outRate));
    return true;
}

bool AudioPcmReader::endsEarly() const
{
    // A file cut short (a copy stopped half-way, a damaged disk) often just ends: the demuxer
    // reports the end, not an error. Its header still knows the full length, so a stream that
    // stops well before it is a failed read. Lengths guessed from the bit rate prove nothing.
    if (m_duration <= 0 || !m_durationKnown || m_outRate <= 0)
        return false;
    return AudioLengthCheck::endsEarly(double(m_framesOut) / m_outRate, m_duration);
}
