/*
 * Decodes one audio stream of a file into interleaved float32. open() picks the best audio stream,
 * refuses rates outside the accepted range, opens the codec, reads the stated length and can
 * refuse a file cut short. read() copies from the m_pending buffer and refills it through
 * decodeMore(), which feeds packets to the codec and resamples each frame. seek() repositions the
 * demuxer and sets m_seekTarget, and dropBeforeSeekTarget() trims the decoded samples up to it; -1
 * there means no trim is pending.
 */
#include "platform/audio/AudioStreamDecoder.h"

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

std::unique_ptr<AudioStreamDecoder> AudioStreamDecoder::open(const QString &path, Damage damage,
                                                             Length length, Refusal *refusal)
{
    Refusal ignored;
    Refusal &why = refusal ? *refusal : ignored;
    // Resets the caller's flags, so none left from an earlier call survive.
    why = Refusal();
    auto fail = [&](const QString &reason) -> std::unique_ptr<AudioStreamDecoder> {
        why.reason = reason;
        return nullptr;
    };
    std::unique_ptr<AudioStreamDecoder> d(new AudioStreamDecoder);
    d->m_damage = damage;
    d->m_input = MediaInput::open(path, MediaInput::Kind::Audio, &why.reason);
    if (!d->m_input)
        return nullptr;
    AVFormatContext *fmt = d->m_input->context();
    if (!d->m_input->findStreamInfo())
        return fail(QStringLiteral("Cannot read the stream information."));
    const AVCodec *codec = nullptr;
    d->m_stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d->m_stream < 0 || !codec) {
        // Only a file without an audio stream sets noAudio; a stream with no decoder gives the
        // same text but leaves the flag false.
        why.noAudio = d->m_stream == AVERROR_STREAM_NOT_FOUND;
        return fail(QStringLiteral("The file has no audio."));
    }
    const AVStream *st = fmt->streams[d->m_stream];
    if (!AudioResampler::acceptsSourceRate(st->codecpar->sample_rate)) {
        why.unsupportedRate = true;
        return fail(AudioResampler::sourceRateError(st->codecpar->sample_rate));
    }
    d->m_streamRate = std::max(st->codecpar->sample_rate, 0);
    d->m_streamChannels = std::max(st->codecpar->ch_layout.nb_channels, 0);
    d->m_codec.reset(avcodec_alloc_context3(codec));
    if (!d->m_codec || avcodec_parameters_to_context(d->m_codec.get(), st->codecpar) < 0 ||
        avcodec_open2(d->m_codec.get(), codec, nullptr) < 0)
        return fail(QStringLiteral("Cannot decode that audio."));
    if (d->m_codec->sample_rate <= 0 || d->m_codec->ch_layout.nb_channels <= 0)
        return fail(QStringLiteral("Cannot decode that audio."));
    // The opened decoder's rate is checked as well as the rate the stream states.
    if (!AudioResampler::acceptsSourceRate(d->m_codec->sample_rate)) {
        why.unsupportedRate = true;
        return fail(AudioResampler::sourceRateError(d->m_codec->sample_rate));
    }
    d->m_timeBase = av_q2d(st->time_base);
    // The stream's length is in its time base (441000 at 1/44100 is 10 s); the container's is in
    // AV_TIME_BASE units.
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        d->m_duration = double(st->duration) * d->m_timeBase;
    else if (fmt->duration > 0)
        d->m_duration = double(fmt->duration) / double(AV_TIME_BASE);
    // Only a length estimated from the bit rate counts as unknown.
    d->m_durationKnown = fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    if (length == Length::whole && AudioLengthCheck::isCutShort(fmt, d->m_stream))
        return fail(AudioLengthCheck::cutShortText());
    d->m_frame.reset(av_frame_alloc());
    d->m_packet.reset(av_packet_alloc());
    if (!d->m_frame || !d->m_packet)
        return fail(QStringLiteral("Cannot decode that audio."));
    return d;
}

AudioStreamDecoder::~AudioStreamDecoder() = default;

bool AudioStreamDecoder::setOutput(int rate, int channels)
{
    m_resampler.reset();
    // 0 keeps the decoder's own value. A new resampler is made on each call, so samples held by
    // the old one are dropped.
    m_outRate = rate > 0 ? rate : m_codec->sample_rate;
    m_outChannels = channels > 0 ? channels : m_codec->ch_layout.nb_channels;
    m_resampler = AudioResampler::create(m_codec.get(), m_outRate, m_outChannels);
    return m_resampler != nullptr;
}

std::optional<double> AudioStreamDecoder::seek(double seconds)
{
    // The position that seekAudioStream returns, not the one asked for, becomes the trim target;
    // the pending samples and end flags are cleared so decoding restarts there.
    seconds = seekAudioStream(m_input->context(), m_stream, m_timeBase, m_codec.get(), seconds);
    const bool ready = setOutput(m_outRate, m_outChannels);
    m_pending.clear();
    m_pendingRead = 0;
    m_inputEnded = false;
    m_flushed = false;
    m_seekTarget = seconds;
    if (!ready)
        return std::nullopt;
    return seconds;
}

void AudioStreamDecoder::dropBeforeSeekTarget(size_t before, double pts)
{
    // What lies before the asked position goes; the frame's own time says how much.
    const size_t ch = size_t(m_outChannels);
    const size_t produced = (m_pending.size() - before) / ch;
    // A frame without a time skips nothing and clears the target. With a target of 10.0 s, a frame
    // at 9.98 s and 48000 Hz, 960 frames go; a 1024-frame frame keeps 64, while one of 960 or
    // fewer goes whole and the target waits for the next frame.
    const double skipSeconds = m_seekTarget - (pts < 0 ? m_seekTarget : pts);
    const size_t skip = skipSeconds > 0 ? size_t(std::llround(skipSeconds * m_outRate)) : 0;
    if (skip >= produced) {
        m_pending.resize(before);
    } else {
        m_pending.erase(m_pending.begin() + long(before), m_pending.begin() + long(before + skip * ch));
        m_seekTarget = -1;
    }
}

int AudioStreamDecoder::decodeMore()
{
    while (true) {
        // Checked on every pass, so the work budget or a cancel stops decoding mid-file.
        if (m_input->expired())
            return -1;
        const int rr = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (rr == 0) {
            const size_t before = m_pending.size();
            double pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE
                             ? double(m_frame->best_effort_timestamp) * m_timeBase
                             : -1;
            const AVStream *st = m_input->context()->streams[m_stream];
            if (pts >= 0 && st->start_time != AV_NOPTS_VALUE)
                pts -= double(st->start_time) * m_timeBase;
            m_resampler->convert(m_frame.get(), m_pending);
            av_frame_unref(m_frame.get());
            if (m_seekTarget >= 0)
                dropBeforeSeekTarget(before, pts);
            return 1;
        }
        if (rr == AVERROR_EOF) {
            // On the codec's first end the resampler is drained once; it returns 1 only if that
            // yielded samples, and every later call returns 0.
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
        // Needing more input after the end has been sent means nothing is left.
        if (m_inputEnded)
            return 0;
        const int rd = av_read_frame(m_input->context(), m_packet.get());
        if (rd == AVERROR_EOF) {
            m_inputEnded = true;
            // The null packet makes the codec give up its remaining frames on the next passes.
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (rd < 0)
            return -1;
        if (m_packet->stream_index == m_stream) {
            const int sr = avcodec_send_packet(m_codec.get(), m_packet.get());
            av_packet_unref(m_packet.get());
            if (sr >= 0)
                ++m_packetsDecoded;
            // A busy codec, or invalid data when damage is skipped, moves on to the next packet;
            // any other refusal fails.
            const bool skippable =
                sr == AVERROR(EAGAIN) || (sr == AVERROR_INVALIDDATA && m_damage == Damage::skipped);
            if (sr < 0 && !skippable)
                return -1;
        } else {
            av_packet_unref(m_packet.get());
        }
    }
}

int AudioStreamDecoder::read(float *out, int maxFrames, bool *failed)
{
    *failed = false;
    // Builds the resampler with the current output values when setOutput() has not succeeded yet.
    if (!m_resampler && !setOutput(m_outRate, m_outChannels)) {
        *failed = true;
        return 0;
    }
    const size_t ch = size_t(m_outChannels);
    int written = 0;
    while (written < maxFrames) {
        const size_t available = (m_pending.size() - m_pendingRead) / ch;
        // m_pendingRead indexes floats; the buffer is emptied before a refill so it does not grow.
        if (available == 0) {
            m_pending.clear();
            m_pendingRead = 0;
            const int r = decodeMore();
            if (r < 0) {
                *failed = true;
                // Frames copied before the failure are still counted in the return value,
                // alongside *failed.
                break;
            }
            if (r == 0)
                break;
            continue;
        }
        // The rest stays for the next call: with 1500 available and 1024 asked, 476 remain.
        const size_t n = std::min(available, size_t(maxFrames - written));
        std::memcpy(out + size_t(written) * ch, m_pending.data() + m_pendingRead, n * ch * sizeof(float));
        m_pendingRead += n * ch;
        written += int(n);
    }
    return written;
}
