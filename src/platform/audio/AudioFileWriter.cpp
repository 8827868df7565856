/*
 * Encodes interleaved float frames to AAC and muxes them into an "ipod" container written through
 * a caller-supplied descriptor. create validates the descriptor, rate and channel count, builds
 * the encoder and one stream, and writes the header, so a writer it returns is ready for write.
 * Each write feeds the encoder, whose packets come back through mux into the file. finish flushes
 * the encoder, writes the trailer, flushes the I/O and syncs the descriptor. The first error
 * message is kept and later ones are dropped.
 */
#include "platform/audio/AudioFileWriter.h"
#include "platform/OutputTarget.h"
#include "platform/audio/AacEncoder.h"
#include "platform/media/DescriptorMuxer.h"
#include "platform/media/FFmpegLog.h"
#include "platform/media/FFmpegPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <optional>

struct AudioFileWriter::Private : DescriptorMuxer {
    std::unique_ptr<AacEncoder> encoder;
    AVStream *stream = nullptr;
    bool headerWritten = false;
};

bool AudioFileWriter::isEncoderRate(int rate)
{
    // The sample rates accepted for AAC, from 96000 down to 7350; any other rate is refused before
    // an encoder is built.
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
    Private &p = *w->d;
    QString why;
    p.encoder = AacEncoder::create(settings.sampleRate, settings.channels, settings.bitRate, &why);
    if (!p.encoder)
        return fail(why);
    if (!p.createFormat("ipod"))
        return fail(QStringLiteral("Cannot encode that audio."));
    p.stream = avformat_new_stream(p.format.get(), nullptr);
    if (!p.stream || avcodec_parameters_copy(p.stream->codecpar, p.encoder->parameters()) < 0)
        return fail(QStringLiteral("Cannot encode that audio."));
    // The muxer may change this time base when the header is written, which is why mux rescales
    // each packet from the encoder's rate.
    p.stream->time_base = AVRational{1, settings.sampleRate};
    if (!p.attachOutput())
        return fail(QStringLiteral("Out of memory."));
    const int rc = avformat_write_header(p.format.get(), nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot write the file: %1").arg(FFmpegLog::errorText(rc)));
    p.headerWritten = true;
    return w;
}

AudioFileWriter::~AudioFileWriter() = default;

// Only the first message is kept, so later errors caused by it do not hide the cause. It returns
// false so callers can return its result directly.
bool AudioFileWriter::fail(const QString &message)
{
    if (!m_failed)
        m_error = message;
    m_failed = true;
    return false;
}

void AudioFileWriter::mux(AVPacket *packet)
{
    Private &p = *d;
    av_packet_rescale_ts(packet, AVRational{1, p.encoder->sampleRate()}, p.stream->time_base);
    packet->stream_index = p.stream->index;
    const int rc = av_interleaved_write_frame(p.format.get(), packet);
    if (rc < 0)
        fail(QStringLiteral("Cannot write the file: %1").arg(FFmpegLog::errorText(rc)));
}

bool AudioFileWriter::write(const float *interleaved, int frames)
{
    if (m_failed || m_finished)
        return false;
    if (frames <= 0)
        return true;
    // Frames are counted before encoding, so framesWritten includes a block whose encoding then
    // failed.
    m_frames += frames;
    if (!d->encoder->encode(interleaved, frames, [this](AVPacket *packet) { mux(packet); }))
        return fail(d->encoder->errorString());
    // mux reports its errors only through fail, so the encoder's own success does not prove the
    // packets reached the file.
    return !m_failed;
}

bool AudioFileWriter::finish()
{
    // A second call does nothing and gives the same result as the first.
    if (m_finished)
        return !m_failed;
    m_finished = true;
    Private &p = *d;
    // Even after a failure part-way the encoder is flushed and the index written, so what was
    // encoded stays a playable file.
    if (!p.encoder->finish([this](AVPacket *packet) { mux(packet); }))
        fail(p.encoder->errorString());
    if (p.headerWritten) {
        const int rc = av_write_trailer(p.format.get());
        if (rc < 0)
            fail(QStringLiteral("Cannot write the file: %1").arg(FFmpegLog::errorText(rc)));
        avio_flush(p.io);
        if (p.io->error < 0)
            fail(QStringLiteral("Cannot write the file: %1").arg(FFmpegLog::errorText(p.io->error)));
    }
    // EINVAL is not counted as a failure; fsync returns it for a descriptor that cannot be synced.
    if (::fsync(p.fd) != 0 && errno != EINVAL)
        fail(QStringLiteral("Cannot write the file: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    return !m_failed;
}
