#include "platform/media/MediaWriter.h"
#include "platform/OutputTarget.h"
#include "platform/PartialFiles.h"
#include "platform/media/DescriptorMuxer.h"
#include "platform/media/FFmpegLog.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/Mp4IndexToFront.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace
{
constexpr AVRational kEncodeTimeBase{1, 90000};

// The temporary files of unfinished writers, for the termination handler. A slot is claimed
// (free -> filling), filled, published (-> live) and released (-> free); the handler reads only
// live slots, whose names no longer change, so it needs no lock.
struct PartialFileSlot {
    enum : int { free, filling, live };
    std::atomic<int> state{free};
    char path[PATH_MAX];
};
PartialFileSlot g_partialFiles[16];

int recordPartialFile(const QByteArray &path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < int(std::size(g_partialFiles)); ++i) {
        int expected = PartialFileSlot::free;
        if (!g_partialFiles[i].state.compare_exchange_strong(expected, PartialFileSlot::filling))
            continue;
        std::memcpy(g_partialFiles[i].path, path.constData(), size_t(path.size()) + 1);
        g_partialFiles[i].state.store(PartialFileSlot::live, std::memory_order_release);
        return i;
    }
    return -1;
}

void onWriterTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    for (PartialFileSlot &slot : g_partialFiles)
        if (slot.state.load(std::memory_order_acquire) == PartialFileSlot::live)
            ::unlink(slot.path);
    // Die of the signal as the process would have without this handler: the signal stays
    // blocked until the handler returns, then the default action ends the process.
    struct sigaction fallback {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    ::raise(signalNumber);
    errno = savedErrno;
}
} // namespace

void MediaWriter::removeTemporaryFilesOnTermination()
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {
        };
        if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue; // e.g. SIGHUP under nohup: keep ignoring it
        struct sigaction handler {
        };
        handler.sa_handler = onWriterTerminationSignal;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &handler, nullptr);
    }
}

void MediaWriter::forgetTemporaryFile()
{
    if (m_signalSlot >= 0)
        g_partialFiles[m_signalSlot].state.store(PartialFileSlot::free, std::memory_order_release);
    m_signalSlot = -1;
}

// Its descriptor is the temporary file's.
struct MediaWriter::Private : DescriptorMuxer {
    ffmpeg::CodecPtr encoder;
    ffmpeg::SwsPtr sws;
    ffmpeg::FramePtr frame;
    ffmpeg::PacketPtr packet;
    int videoIndex = -1;
    int audioIndex = -1;
    AVRational videoTimeBase{1, 90000}; // time base of appended video times
    AVRational audioTimeBase{1, 48000};
    int64_t lastVideoDts = INT64_MIN; // in the output stream's time base
    int64_t lastAudioDts = INT64_MIN;
    int64_t lastPicturePts = INT64_MIN; // in the encoder's time base
    int64_t lastPictureGap = 0;         // between the last two pictures appended, same base
    double copiedVideoEnd = 0;          // seconds: the latest end of a copied video packet
    bool headerWritten = false;
};

std::unique_ptr<MediaWriter> MediaWriter::create(const QString &destination, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::unique_ptr<MediaWriter>();
    };
    const QFileInfo info(destination);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("The folder \"%1\" does not exist.").arg(folder));
    if (const std::optional<QString> refusal = outputtarget::refusal(info.absoluteFilePath()))
        return fail(*refusal);
    std::unique_ptr<MediaWriter> writer(new MediaWriter);
    writer->d = std::make_unique<Private>();
    writer->m_destination = info.absoluteFilePath();
    // What writers of this destination killed outright left behind, before a partial of our own.
    partialfiles::removeStale(writer->m_destination);
    const partialfiles::Created partial = partialfiles::create(writer->m_destination);
    if (partial.fd < 0)
        return fail(QStringLiteral("Could not create a file in \"%1\": %2")
                        .arg(folder, QString::fromLocal8Bit(strerror(partial.error))));
    writer->d->fd = partial.fd;
    const QByteArray &pattern = partial.path;
    writer->m_temporary = QFile::decodeName(pattern);
    writer->m_signalSlot = recordPartialFile(pattern);
    if (!writer->d->createFormat("mp4"))
        return fail(QStringLiteral("The MP4 writer is not available."));
    writer->d->packet.reset(av_packet_alloc());
    return writer;
}

MediaWriter::~MediaWriter()
{
    if (status() != Status::completed)
        cancelWriting();
}

bool MediaWriter::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    m_status = Status::failed;
    return false;
}

bool MediaWriter::hasAudio() const
{
    return d->audioIndex >= 0;
}

QSize MediaWriter::encodedSize() const
{
    return d->encoder ? QSize(d->encoder->width, d->encoder->height) : QSize();
}

bool MediaWriter::addVideoEncoder(const VideoEncoding &encoding)
{
    if (status() != Status::unknown || d->videoIndex >= 0)
        return false;
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return fail(QStringLiteral("The H.264 encoder is not available."));
    d->encoder.reset(avcodec_alloc_context3(codec));
    if (!d->encoder)
        return fail(QStringLiteral("Out of memory."));
    AVCodecContext *c = d->encoder.get();
    // x264 needs even sizes for 4:2:0; round up so nothing of the picture is cut.
    c->width = std::max(2, (encoding.width + 1) & ~1);
    c->height = std::max(2, (encoding.height + 1) & ~1);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = kEncodeTimeBase;
    // Only a hint, but x264 builds its rate control and group length on it: an absurd one (a
    // damaged file's) falls back to the usual.
    const double rate = encoding.frameRate >= 1 && encoding.frameRate <= 240 ? encoding.frameRate : 24;
    c->framerate = av_d2q(rate, 100000);
    c->bit_rate = encoding.bitRate;
    c->rc_max_rate = 0;
    c->gop_size = std::max(1, int(rate * 2));
    c->profile = FF_PROFILE_H264_HIGH;
    c->thread_count = std::max(0, encoding.threads);
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", encoding.preset, 0);
    av_dict_set(&options, "profile", "high", 0);
    // A bounded encoder also runs its lookahead on the appending thread: a lookahead thread
    // buffers as many more full-size pictures as there are frame threads.
    QByteArray x264Params;
    if (encoding.threads > 0)
        x264Params = "sync-lookahead=0";
    if (encoding.lookaheadThreads > 0)
        x264Params += (x264Params.isEmpty() ? "" : ":") + QByteArray("lookahead-threads=") +
                      QByteArray::number(encoding.lookaheadThreads);
    if (!x264Params.isEmpty())
        av_dict_set(&options, "x264-params", x264Params.constData(), 0);
    const int rc = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (rc < 0)
        return fail(QStringLiteral("Could not open the H.264 encoder: %1").arg(FFmpegLog::errorText(rc)));
    AVStream *stream = avformat_new_stream(d->format.get(), nullptr);
    if (!stream)
        return fail(QStringLiteral("Out of memory."));
    avcodec_parameters_from_context(stream->codecpar, c);
    stream->time_base = kEncodeTimeBase;
    stream->avg_frame_rate = c->framerate;
    d->videoIndex = stream->index;
    d->videoTimeBase = kEncodeTimeBase;
    d->frame.reset(av_frame_alloc());
    if (!d->frame)
        return fail(QStringLiteral("Out of memory."));
    d->frame->format = c->pix_fmt;
    d->frame->width = c->width;
    d->frame->height = c->height;
    if (av_frame_get_buffer(d->frame.get(), 0) < 0)
        return fail(QStringLiteral("Out of memory."));
    return true;
}

bool MediaWriter::addCopyStream(const AVCodecParameters *parameters, AVRational timeBase, int &index,
                                AVRational &indexTimeBase)
{
    if (status() != Status::unknown || index >= 0 || !parameters)
        return false;
    AVStream *stream = avformat_new_stream(d->format.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0)
        return fail(QStringLiteral("Out of memory."));
    stream->codecpar->codec_tag = 0;
    stream->time_base = timeBase;
    index = stream->index;
    indexTimeBase = timeBase;
    return true;
}

bool MediaWriter::addVideoCopy(const AVCodecParameters *parameters, AVRational timeBase, int rotationDegrees)
{
    if (!addCopyStream(parameters, timeBase, d->videoIndex, d->videoTimeBase))
        return false;
    const int turn = ((rotationDegrees % 360) + 360) % 360;
    if (turn == 0)
        return true;
    // Copied pictures stay as coded; the player turns them as the source asked.
    auto *matrix = reinterpret_cast<int32_t *>(av_stream_new_side_data(
        d->format->streams[d->videoIndex], AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    if (!matrix)
        return fail(QStringLiteral("Out of memory."));
    av_display_rotation_set(matrix, turn);
    return true;
}

bool MediaWriter::addAudioCopy(const AVCodecParameters *parameters, AVRational timeBase)
{
    return addCopyStream(parameters, timeBase, d->audioIndex, d->audioTimeBase);
}

bool MediaWriter::startWriting()
{
    if (status() != Status::unknown)
        return false;
    if (d->videoIndex < 0)
        return fail(QStringLiteral("No video track was added."));
    if (!d->attachOutput())
        return fail(QStringLiteral("Out of memory."));
    // No "faststart": it re-opens the file by name, and this writer only ever writes through
    // the descriptor of the temporary file it created.
    const int rc = avformat_write_header(d->format.get(), nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Could not start the file: %1").arg(FFmpegLog::errorText(rc)));
    d->headerWritten = true;
    m_status = Status::writing;
    return true;
}

bool MediaWriter::writePacket(AVPacket *packet, int streamIndex, AVRational from)
{
    AVStream *stream = d->format->streams[streamIndex];
    packet->stream_index = streamIndex;
    av_packet_rescale_ts(packet, from, stream->time_base);
    int64_t &last = streamIndex == d->videoIndex ? d->lastVideoDts : d->lastAudioDts;
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    // The muxer refuses decode times that do not grow; such a packet is dropped here, not
    // allowed to fail the whole file.
    if (dts == AV_NOPTS_VALUE || dts <= last) {
        av_packet_unref(packet);
        return false;
    }
    last = dts;
    if (streamIndex == d->videoIndex && !d->encoder && packet->pts != AV_NOPTS_VALUE)
        d->copiedVideoEnd =
            std::max(d->copiedVideoEnd, double(packet->pts + std::max<int64_t>(packet->duration, 0)) *
                                            av_q2d(stream->time_base));
    const int rc = av_interleaved_write_frame(d->format.get(), packet);
    if (rc < 0)
        return fail(QStringLiteral("Could not write to the file: %1").arg(FFmpegLog::errorText(rc)));
    return true;
}

bool MediaWriter::encode(AVFrame *frame)
{
    int rc = avcodec_send_frame(d->encoder.get(), frame);
    if (rc < 0 && rc != AVERROR_EOF)
        return fail(QStringLiteral("The H.264 encoder failed: %1").arg(FFmpegLog::errorText(rc)));
    for (;;) {
        rc = avcodec_receive_packet(d->encoder.get(), d->packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return fail(QStringLiteral("The H.264 encoder failed: %1").arg(FFmpegLog::errorText(rc)));
        // A picture lasts until the next one; the last one as long as the gap before it (a lone
        // picture one frame of the hint). The encoder's own guess comes from the frame-rate hint
        // alone, which is no time of any picture written.
        d->packet->duration = d->lastPictureGap > 0
                                  ? d->lastPictureGap
                                  : av_rescale_q(1, av_inv_q(d->encoder->framerate), d->encoder->time_base);
        writePacket(d->packet.get(), d->videoIndex, d->encoder->time_base);
        if (status() != Status::writing)
            return false;
    }
}

bool MediaWriter::appendPicture(const QImage &picture, const MediaTime &time)
{
    if (status() != Status::writing || !d->encoder || picture.isNull() || !time.isNumeric())
        return false;
    QImage source = picture;
    if (source.format() != QImage::Format_ARGB32_Premultiplied && source.format() != QImage::Format_ARGB32 &&
        source.format() != QImage::Format_RGB32)
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int64_t pts = av_rescale_q_rnd(time.value(), AVRational{1, int(time.timescale())},
                                         d->encoder->time_base, AV_ROUND_NEAR_INF);
    if (pts <= d->lastPicturePts)
        return false;
    notePicture(pts);
    d->sws.reset(sws_getCachedContext(d->sws.release(), source.width(), source.height(), AV_PIX_FMT_BGRA,
                                      d->encoder->width, d->encoder->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr));
    if (!d->sws)
        return fail(QStringLiteral("Could not convert the picture."));
    if (av_frame_make_writable(d->frame.get()) < 0)
        return fail(QStringLiteral("Out of memory."));
    const uint8_t *planes[1] = {source.constBits()};
    const int strides[1] = {int(source.bytesPerLine())};
    sws_scale(d->sws.get(), planes, strides, 0, source.height(), d->frame->data, d->frame->linesize);
    d->frame->pts = pts;
    return encode(d->frame.get());
}

bool MediaWriter::appendVideoFrame(AVFrame *frame, const MediaTime &time)
{
    if (status() != Status::writing || !d->encoder || !frame || !time.isNumeric())
        return false;
    if (frame->format != d->encoder->pix_fmt || frame->width != d->encoder->width ||
        frame->height != d->encoder->height)
        return false;
    const int64_t pts = av_rescale_q_rnd(time.value(), AVRational{1, int(time.timescale())},
                                         d->encoder->time_base, AV_ROUND_NEAR_INF);
    if (pts <= d->lastPicturePts)
        return false;
    notePicture(pts);
    frame->pts = pts;
    return encode(frame);
}

void MediaWriter::notePicture(int64_t pts)
{
    if (d->lastPicturePts != INT64_MIN)
        d->lastPictureGap = pts - d->lastPicturePts;
    d->lastPicturePts = pts;
}

double MediaWriter::videoEndSeconds() const
{
    if (!d->encoder)
        return d->copiedVideoEnd;
    if (d->lastPicturePts == INT64_MIN)
        return 0;
    const int64_t last = d->lastPictureGap > 0
                             ? d->lastPictureGap
                             : av_rescale_q(1, av_inv_q(d->encoder->framerate), d->encoder->time_base);
    return double(d->lastPicturePts + last) * av_q2d(d->encoder->time_base);
}

int MediaWriter::encodedPixelFormat() const
{
    return d->encoder ? int(d->encoder->pix_fmt) : -1;
}

bool MediaWriter::appendVideoPacket(AVPacket *packet, int timeBaseNum, int timeBaseDen)
{
    if (status() != Status::writing || d->encoder || timeBaseNum <= 0 || timeBaseDen <= 0)
        return false;
    return writePacket(packet, d->videoIndex, AVRational{timeBaseNum, timeBaseDen});
}

bool MediaWriter::appendAudioPacket(AVPacket *packet, int timeBaseNum, int timeBaseDen)
{
    if (status() != Status::writing || d->audioIndex < 0 || timeBaseNum <= 0 || timeBaseDen <= 0)
        return false;
    return writePacket(packet, d->audioIndex, AVRational{timeBaseNum, timeBaseDen});
}

bool MediaWriter::finishWriting()
{
    if (status() != Status::writing)
        return false;
    if (d->encoder && !encode(nullptr))
        return false;
    if (int rc = av_write_trailer(d->format.get()); rc < 0)
        return fail(QStringLiteral("Could not finish the file: %1").arg(FFmpegLog::errorText(rc)));
    avio_flush(d->io);
    if (d->io->error < 0)
        return fail(
            QStringLiteral("Could not write to the file: %1").arg(FFmpegLog::errorText(d->io->error)));
    if (::fsync(d->fd) != 0)
        return fail(
            QStringLiteral("Could not save the file: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    // The descriptor stays open until the rename: its lock marks the partial as being written.
    if (m_indexAtFront)
        mp4indextofront::moveIndexToFront(m_temporary);
    // Asked again: something other than a file may have taken the name while the file was made.
    if (const std::optional<QString> refusal = outputtarget::refusal(m_destination))
        return fail(*refusal);
    // rename() replaces an earlier file at the destination in one step: the user chose to
    // overwrite it, and until this moment it was never touched.
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_destination).constData()) !=
        0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        ::unlink(QFile::encodeName(m_temporary).constData());
        forgetTemporaryFile();
        return fail(QStringLiteral("Could not save \"%1\": %2").arg(m_destination, reason));
    }
    forgetTemporaryFile();
    ::close(d->fd);
    d->fd = -1;
    m_status = Status::completed;
    return true;
}

void MediaWriter::cancelWriting()
{
    const Status now = status();
    if (now == Status::completed || now == Status::cancelled)
        return;
    if (d && d->fd >= 0) {
        ::close(d->fd);
        d->fd = -1;
    }
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    forgetTemporaryFile();
    if (now != Status::failed)
        m_status = Status::cancelled;
}
