#include "platform/audio/AudioFileWriter.h"
#include "platform/OutputTarget.h"
#include "platform/media/DescriptorOutput.h"
#include "platform/media/FFmpegLog.h"
#include "platform/media/FFmpegPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

struct AudioFileWriter::Private {
    int fd = -1;
    AVIOContext *io = nullptr; // owned: freed with descriptoroutput::free
    ffmpeg::OutputPtr format;  // writes through `io`
    ffmpeg::CodecPtr codec;
    AVStream *stream = nullptr;
    ffmpeg::FramePtr frame;
    ffmpeg::PacketPtr packet;
    bool headerWritten = false;
    std::vector<float> pending; // interleaved frames not yet a full encoder block
    int64_t nextPts = 0;

    ~Private()
    {
        format.reset();
        descriptoroutput::free(&io);
        if (fd >= 0)
            ::close(fd);
    }
};

bool AudioFileWriter::isEncoderRate(int rate)
{
    static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::create(int fd, const Settings &settings, QString *error)
{
    std::unique_ptr<AudioFileWriter> w(new AudioFileWriter);
    w->d = std::make_unique<Private>();
    w->d->fd = fd;
    w->m_settings = settings;
    auto fail = [&](const QString &why) -> std::unique_ptr<AudioFileWriter> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (fd < 0)
        return fail(QStringLiteral("No file to write."));
    if (const std::optional<QString> refusal = outputtarget::refusalOfOpenFile(fd))
        return fail(*refusal);
    if (!isEncoderRate(settings.sampleRate) || settings.channels < 1 || settings.channels > 2)
        return fail(QStringLiteral("Unsupported audio format."));
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return fail(QStringLiteral("Cannot encode that audio."));
    Private &p = *w->d;
    AVFormatContext *format = nullptr;
    const int allocated = avformat_alloc_output_context2(&format, nullptr, "ipod", nullptr);
    p.format.reset(format);
    if (allocated < 0 || !p.format)
        return fail(QStringLiteral("Cannot encode that audio."));
    p.codec.reset(avcodec_alloc_context3(aac));
    if (!p.codec)
        return fail(QStringLiteral("Out of memory."));
    p.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    p.codec->sample_rate = settings.sampleRate;
    av_channel_layout_default(&p.codec->ch_layout, settings.channels);
    p.codec->bit_rate = settings.bitRate;
    p.codec->time_base = AVRational{1, settings.sampleRate};
    if (p.format->oformat->flags & AVFMT_GLOBALHEADER)
        p.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(p.codec.get(), aac, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot encode that audio: %1").arg(FFmpegLog::errorText(rc)));
    p.stream = avformat_new_stream(p.format.get(), nullptr);
    if (!p.stream || avcodec_parameters_from_context(p.stream->codecpar, p.codec.get()) < 0)
        return fail(QStringLiteral("Cannot encode that audio."));
    p.stream->time_base = p.codec->time_base;
    p.frame.reset(av_frame_alloc());
    p.packet.reset(av_packet_alloc());
    p.io = descriptoroutput::open(&p.fd);
    if (!p.frame || !p.packet || !p.io)
        return fail(QStringLiteral("Out of memory."));
    p.format->pb = p.io;
    p.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    rc = avformat_write_header(p.format.get(), nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot write the file: %1").arg(FFmpegLog::errorText(rc)));
    p.headerWritten = true;
    return w;
}

AudioFileWriter::~AudioFileWriter() = default;

bool AudioFileWriter::fail(const QString &message)
{
    if (!m_failed)
        m_error = message;
    m_failed = true;
    return false;
}

bool AudioFileWriter::drain()
{
    Private &p = *d;
    while (true) {
        const int rc = avcodec_receive_packet(p.codec.get(), p.packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return fail(QStringLiteral("Encode failed: %1").arg(FFmpegLog::errorText(rc)));
        av_packet_rescale_ts(p.packet.get(), p.codec->time_base, p.stream->time_base);
        p.packet->stream_index = p.stream->index;
        const int wr = av_interleaved_write_frame(p.format.get(), p.packet.get());
        if (wr < 0)
            return fail(QStringLiteral("Cannot write the file: %1").arg(FFmpegLog::errorText(wr)));
    }
}

bool AudioFileWriter::encodeBlock(bool flush)
{
    Private &p = *d;
    const int ch = m_settings.channels;
    const int block = p.codec->frame_size > 0 ? p.codec->frame_size : 1024;
    while (int(p.pending.size() / size_t(ch)) >= block || (flush && !p.pending.empty())) {
        const int n = std::min<int>(block, int(p.pending.size() / size_t(ch)));
        av_frame_unref(p.frame.get());
        p.frame->format = AV_SAMPLE_FMT_FLTP;
        p.frame->sample_rate = m_settings.sampleRate;
        p.frame->nb_samples = n;
        av_channel_layout_copy(&p.frame->ch_layout, &p.codec->ch_layout);
        if (av_frame_get_buffer(p.frame.get(), 0) < 0)
            return fail(QStringLiteral("Out of memory."));
        for (int c = 0; c < ch; ++c) {
            auto *plane = reinterpret_cast<float *>(p.frame->extended_data[c]);
            for (int i = 0; i < n; ++i)
                plane[i] = p.pending[size_t(i) * size_t(ch) + size_t(c)];
        }
        p.pending.erase(p.pending.begin(), p.pending.begin() + long(n) * ch);
        p.frame->pts = p.nextPts;
        p.nextPts += n;
        const int rc = avcodec_send_frame(p.codec.get(), p.frame.get());
        if (rc < 0)
            return fail(QStringLiteral("Encode failed: %1").arg(FFmpegLog::errorText(rc)));
        if (!drain())
            return false;
    }
    return true;
}

bool AudioFileWriter::write(const float *interleaved, int frames)
{
    if (m_failed || m_finished)
        return false;
    if (frames <= 0)
        return true;
    d->pending.insert(d->pending.end(), interleaved,
                      interleaved + size_t(frames) * size_t(m_settings.channels));
    m_frames += frames;
    return encodeBlock(false);
}

bool AudioFileWriter::finish()
{
    if (m_finished)
        return !m_failed;
    m_finished = true;
    Private &p = *d;
    // Even after a failure part-way the encoder is flushed and the index written, so what was
    // encoded stays a playable file.
    if (!m_failed)
        encodeBlock(true);
    if (avcodec_send_frame(p.codec.get(), nullptr) >= 0)
        drain();
    if (p.headerWritten) {
        const int rc = av_write_trailer(p.format.get());
        if (rc < 0)
            fail(QStringLiteral("Cannot write the file: %1").arg(FFmpegLog::errorText(rc)));
        avio_flush(p.io);
        if (p.io->error < 0)
            fail(QStringLiteral("Cannot write the file: %1").arg(FFmpegLog::errorText(p.io->error)));
    }
    if (::fsync(p.fd) != 0 && errno != EINVAL)
        fail(QStringLiteral("Cannot write the file: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    return !m_failed;
}
