/*
 * Decodes single still frames from a video file with FFmpeg and returns them as scaled, rotated
 * QImages. open picks the video stream and keeps it, the input and the rotation in a State.
 * copyImage opens the decoder lazily and bounds the work. decodeNear then seeks and decodes until
 * a frame falls into the tolerance window. Finally the picture is sized, converted with libswscale
 * and rotated. The State's frame holds the decoded picture from decodeNear until convert has read
 * it; the swscale context is kept from one grab to the next. grab wraps a one-shot open and
 * copyImage, and grabAsync runs grab on a shared queue.
 */
#include "platform/FrameGrabber.h"
#include "platform/media/FFmpegLog.h"
#include "platform/media/FFmpegPtr.h"

#include "platform/AppPools.h"
#include "platform/GuardedCall.h"
#include "platform/LatestFirstQueue.h"
#include "platform/MediaInput.h"
#include "platform/MediaProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <QPointer>
#include <QTransform>

#include <cmath>
#include <limits>

namespace
{

// Sets *error only when a pointer is given; always returns false.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Seconds of a tolerance; infinite ones as infinity, anything unusable as zero.
double toleranceSeconds(const MediaTime &t)
{
    // Positive infinity and indefinite give an unbounded window; a negative tolerance such as -2 s
    // becomes 0.
    if (t.isPositiveInfinity() || t.isIndefinite())
        return std::numeric_limits<double>::infinity();
    if (!t.isNumeric())
        return 0;
    return std::max(0.0, t.seconds());
}

int swsColorspace(const AVFrame *frame)
{
    // Maps the frame's colour matrix tag to a libswscale coefficient set; unlisted tags use
    // BT.601.
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_UNSPECIFIED:
        // Untagged high-definition footage is BT.709 in practice; smaller pictures BT.601.
        return frame->width >= 1280 || frame->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    default:
        return SWS_CS_ITU601;
    }
}

bool isFullRange(const AVFrame *frame)
{
    // YUVJ formats are full range by definition whatever colour_range says; other formats follow
    // the tag.
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return frame->color_range == AVCOL_RANGE_JPEG;
    }
}

} // namespace

struct FrameGrabber::State {
    QString path;
    std::unique_ptr<MediaInput> input;
    AVStream *stream = nullptr;
    ffmpeg::CodecPtr codec;
    // Starts at -1, while codec is still null; openDecoder compares it with the requested count to
    // decide whether the open decoder can be reused.
    int decoderThreads = -1; // threads the decoder was opened with
    ffmpeg::FramePtr frame{av_frame_alloc()};
    ffmpeg::PacketPtr packet{av_packet_alloc()};
    ffmpeg::SwsPtr sws;
    int rotation = 0;
    // Used when a frame carries no duration; open replaces it from the stream's frame rate, e.g.
    // 30000/1001 fps gives about 0.0334 s.
    double fallbackFrameSeconds = 1.0 / 30;

    // Reuses the open decoder only if it was opened with the same thread count; otherwise a fresh
    // context replaces the old one.
    bool openDecoder(int threads, QString *error)
    {
        if (codec && decoderThreads == threads)
            return true;
        const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            return fail(
                error, QStringLiteral("no decoder for %1").arg(avcodec_get_name(stream->codecpar->codec_id)));
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec)
            return fail(error, FFmpegLog::errorText(AVERROR(ENOMEM)));
        int rc = avcodec_parameters_to_context(codec.get(), stream->codecpar);
        if (rc < 0)
            return fail(error, FFmpegLog::errorText(rc));
        // A count of 0 lets FFmpeg choose; negative requests become 0.
        codec->thread_count = std::max(0, threads);
        // Lets the decoder read packet timestamps in the stream's time base.
        codec->pkt_timebase = stream->time_base;
        if ((rc = avcodec_open2(codec.get(), decoder, nullptr)) < 0) {
            // Dropped on failure, so the next call tries again.
            codec.reset();
            return fail(error, FFmpegLog::errorText(rc));
        }
        decoderThreads = threads;
        return true;
    }

    // Timestamps count in stream time-base units: 90000 at 1/90000 is 1.0 s.
    double seconds(int64_t pts) const { return double(pts) * av_q2d(stream->time_base); }

    double frameSeconds(const AVFrame *f) const
    {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
        const int64_t d = f->duration;
#else
        const int64_t d = f->pkt_duration;
#endif
        // A zero or unknown duration falls back to fallbackFrameSeconds.
        return d > 0 ? seconds(d) : fallbackFrameSeconds;
    }

    // Decodes from the key frame at or before `t` until a frame reaches into [lo, hi]; that
    // frame stays in `frame`. Returns its presentation time, or nullopt.
    std::optional<double> decodeNear(double t, double lo, double hi, QString *error)
    {
        AVFormatContext *format = input->context();
        const double tb = av_q2d(stream->time_base);
        // The target is in stream ticks, floored; a negative t seeks to 0, and a non-finite t
        // seeks to the start.
        const int64_t target = std::isfinite(t) ? int64_t(std::floor(std::max(0.0, t) / tb)) : 0;
        // A backward seek lands on the key frame at or before the target, and a plain seek is the
        // second try. If both fail, decoding goes on from the current position.
        if (av_seek_frame(format, stream->index, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(format, stream->index, target, 0) < 0) {
            // A file the demuxer cannot seek in is read from where it is.
        }
        // Flushes so that frames buffered before the seek are not returned.
        avcodec_flush_buffers(codec.get());

        bool draining = false;
        for (;;) {
            if (input->expired()) {
                av_frame_unref(frame.get());
                fail(error, input->expiredReason());
                return std::nullopt;
            }
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                // best_effort_timestamp is preferred, then pts; frames with neither are skipped.
                const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                        ? frame->best_effort_timestamp
                                        : frame->pts;
                if (pts == AV_NOPTS_VALUE) {
                    av_frame_unref(frame.get());
                    continue;
                }
                const double start = seconds(pts);
                const double end = start + frameSeconds(frame.get());
                // After the key frame, frames arrive in presentation order, so a start past hi
                // means the window was passed.
                if (start > hi) {
                    av_frame_unref(frame.get());
                    fail(error, QStringLiteral("no frame near %1 s").arg(t));
                    return std::nullopt;
                }
                // With t = 10 s and zero tolerances, lo = hi = 10. A frame at 9.98 s lasting
                // 0.0333 s ends at 10.013 and is taken. One at 9.95 s ends at 9.983 and is
                // dropped. With infinite tolerances the first frame wins.
                if (end > lo)
                    return start;
                av_frame_unref(frame.get());
                continue;
            }
            if (rc == AVERROR_EOF) {
                fail(error, QStringLiteral("no frame near %1 s").arg(t));
                return std::nullopt;
            }
            if (rc != AVERROR(EAGAIN)) {
                fail(error, FFmpegLog::errorText(rc));
                return std::nullopt;
            }
            // EAGAIN after the decoder was put into draining means no frame is left.
            if (draining) {
                fail(error, QStringLiteral("no frame near %1 s").arg(t));
                return std::nullopt;
            }
            // Feed the next packet of our stream.
            for (;;) {
                // Expiry is checked before each read, so an expired input does not start another
                // read.
                rc = input->expired() ? AVERROR_EXIT : av_read_frame(format, packet.get());
                if (rc < 0 && input->expired()) {
                    fail(error, input->expiredReason());
                    return std::nullopt;
                }
                // At a read error or the end of file, a null packet puts the decoder into draining
                // so it gives out the frames it still holds.
                if (rc < 0) {
                    avcodec_send_packet(codec.get(), nullptr);
                    draining = true;
                    break;
                }
                if (packet->stream_index != stream->index) {
                    av_packet_unref(packet.get());
                    continue;
                }
                rc = avcodec_send_packet(codec.get(), packet.get());
                av_packet_unref(packet.get());
                // EAGAIN and AVERROR_INVALIDDATA do not end the grab.
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    fail(error, FFmpegLog::errorText(rc));
                    return std::nullopt;
                }
                // One packet per turn, then back to receiving.
                break;
            }
        }
    }

    QImage convert(QSize target, QString *error)
    {
        const AVFrame *f = frame.get();
        const auto srcFormat = static_cast<AVPixelFormat>(f->format);
        // sws_getCachedContext takes the old context and either returns it, when the parameters
        // are unchanged, or frees it and returns a new one. Releasing and then resetting keeps
        // SwsPtr owning exactly the one returned.
        sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, srcFormat, target.width(),
                                       target.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr));
        if (!sws) {
            fail(error, QStringLiteral("cannot convert the picture"));
            return {};
        }
        const int *coefficients = sws_getCoefficients(swsColorspace(f));
        // Source: the frame's matrix and range. Destination: default coefficients, full range.
        // Brightness is 0; contrast and saturation are 1 << 16, which is 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(sws.get(), coefficients, isFullRange(f) ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        // libswscale's vector code writes whole vectors: rows are padded to 64 bytes and a
        // spare row follows the last, or a width like 120 would write past the picture's end.
        const int stride = (target.width() * 4 + 63) & ~63;
        // At width 120, 480 bytes round up to 512; the buffer holds height + 1 such rows.
        auto *buffer = static_cast<uchar *>(av_malloc(size_t(stride) * size_t(target.height() + 1)));
        if (!buffer) {
            fail(error, FFmpegLog::errorText(AVERROR(ENOMEM)));
            return {};
        }
        // The QImage wraps the buffer without copying it, and av_free releases the buffer when the
        // image data is destroyed.
        QImage image(buffer, target.width(), target.height(), stride, QImage::Format_RGB32, av_free, buffer);
        uint8_t *dst[4] = {buffer, nullptr, nullptr, nullptr};
        int dstStride[4] = {stride, 0, 0, 0};
        // Converts every source row into the single RGB32 plane.
        sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
        return image;
    }
};

FrameGrabber::FrameGrabber(std::unique_ptr<State> state) : m_state(std::move(state)) {}
FrameGrabber::~FrameGrabber() = default;

FrameGrabber::Options FrameGrabber::anyFrame(QSize maximumSize)
{
    Options options;
    options.maximumSize = maximumSize;
    options.toleranceBefore = MediaTime::positiveInfinity();
    options.toleranceAfter = MediaTime::positiveInfinity();
    return options;
}

FrameGrabber::Options FrameGrabber::withTolerance(QSize maximumSize, double seconds)
{
    Options options;
    options.maximumSize = maximumSize;
    // The same tolerance before and after, at timescale 600.
    options.toleranceBefore = MediaTime::fromSeconds(seconds, 600);
    options.toleranceAfter = options.toleranceBefore;
    return options;
}

std::unique_ptr<FrameGrabber> FrameGrabber::open(const QString &path, QString *error)
{
    auto state = std::make_unique<State>();
    state->path = path;
    state->input = MediaInput::open(path, MediaInput::Kind::Video, error);
    if (!state->input)
        return nullptr;
    AVFormatContext *format = state->input->context();
    // The first video stream that is not attached cover art is used; every other stream, later
    // video included, is discarded.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *s = format->streams[i];
        const bool video =
            s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (video && !state->stream)
            state->stream = s;
        else
            s->discard = AVDISCARD_ALL; // the demuxer skips what we never decode
    }
    if (!state->stream) {
        fail(error, QStringLiteral("no video track"));
        return nullptr;
    }
    if (state->stream->codecpar->width <= 0 || state->stream->codecpar->height <= 0) {
        fail(error, QStringLiteral("no picture size"));
        return nullptr;
    }
    // avg_frame_rate is tried first, then r_frame_rate; the inverse of the rate is the duration of
    // one frame.
    for (const AVRational rate : {state->stream->avg_frame_rate, state->stream->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0) {
            state->fallbackFrameSeconds = av_q2d(av_inv_q(rate));
            break;
        }
    }
    // The probe reads the same header and keeps the result, so the viewer, the library and the
    // grabber agree on the rotation of a file.
    state->rotation = MediaProbe::probe(path).rotationDegrees;
    return std::unique_ptr<FrameGrabber>(new FrameGrabber(std::move(state)));
}

QString FrameGrabber::path() const
{
    return m_state->path;
}

int FrameGrabber::rotationDegrees() const
{
    return m_state->rotation;
}

QSize FrameGrabber::displaySize() const
{
    const AVCodecParameters *par = m_state->stream->codecpar;
    int width = par->width;
    const AVRational sar = par->sample_aspect_ratio;
    // Applies the sample aspect ratio to the width: 720 × 480 with SAR 8:9 shows as 640 × 480.
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
        width = std::max(1, int(std::lround(double(width) * sar.num / sar.den)));
    const QSize size(width, par->height);
    // At 90 or 270 degrees the sides swap.
    return m_state->rotation % 180 == 0 ? size : size.transposed();
}

QSize FrameGrabber::fittedSize(QSize source, QSize maximum)
{
    // An empty source yields an empty size.
    if (source.width() <= 0 || source.height() <= 0)
        return {};
    double scale = 1.0;
    if (maximum.width() > 0)
        scale = std::min(scale, double(maximum.width()) / source.width());
    if (maximum.height() > 0)
        scale = std::min(scale, double(maximum.height()) / source.height());
    // Never enlarges: 1920 × 1080 into 320 × 0 gives a scale of 1/6 and 320 × 180; into 4000 ×
    // 4000 it stays 1920 × 1080.
    if (scale >= 1.0)
        return source;
    auto side = [&](int length, int bound) {
        const int scaled = std::max(1, int(std::lround(length * scale)));
        // The result is clamped so that rounding never pushes a side past its bound.
        return bound > 0 ? std::min(scaled, bound) : scaled;
    };
    return QSize(side(source.width(), maximum.width()), side(source.height(), maximum.height()));
}

std::optional<FrameGrabber::Frame> FrameGrabber::copyImage(const MediaTime &time, const Options &options,
                                                           QString *error)
{
    State &s = *m_state;
    // Infinite or indefinite times are refused; only numeric ones can be seeked to.
    if (!time.isNumeric()) {
        fail(error, QStringLiteral("invalid time"));
        return std::nullopt;
    }
    if (!s.openDecoder(options.decoderThreads, error))
        return std::nullopt;
    // Each grab gets a fresh limit of kGrabDeadline for reading and decoding.
    s.input->limitWork(kGrabDeadline);
    const double t = time.seconds();
    const double lo = t - toleranceSeconds(options.toleranceBefore);
    const double hi = t + toleranceSeconds(options.toleranceAfter);
    const std::optional<double> at = s.decodeNear(t, lo, hi, error);
    if (!at)
        return std::nullopt;

    const int rotation = options.appliesPreferredTrackTransform ? s.rotation : 0;
    QSize shown = displaySize();
    // displaySize already includes the file's rotation; when it is not applied and that rotation
    // is 90 or 270, the sides are swapped back.
    if (rotation != s.rotation && s.rotation % 180 != 0)
        shown.transpose();
    const QSize fitted = fittedSize(shown, options.maximumSize);
    // Scaled before turning: the turn of a small image is cheap and lossless.
    const QSize scaled = rotation % 180 == 0 ? fitted : fitted.transposed();
    QImage image = s.convert(scaled, error);
    // Releases the decoded picture now that convert has read it.
    av_frame_unref(s.frame.get());
    if (image.isNull())
        return std::nullopt;
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return Frame{std::move(image), MediaTime::fromSeconds(*at, 600), time};
}

std::optional<FrameGrabber::Frame> FrameGrabber::grab(const QString &path, const MediaTime &time,
                                                      const Options &options, QString *error)
{
    // The grabber, and with it the file and the decoder, is destroyed on return.
    const std::unique_ptr<FrameGrabber> grabber = open(path, error);
    if (!grabber)
        return std::nullopt;
    return grabber->copyImage(time, options, error);
}

void FrameGrabber::grabAsync(QObject *receiver, const QString &path, const MediaTime &time,
                             const Options &options, Done done)
{
    LatestFirstQueue &queue = AppPools::current().frameGrabs();
    const std::function<void(std::optional<Frame>, QString)> deliver =
        guarded::bind<std::optional<Frame>, QString>(receiver, std::move(done));
    // Checked when the job runs, so the work is skipped if the receiver is gone by then.
    QPointer<QObject> guard(receiver);
    queue.submit(
        path,
        [guard, path, time, options, deliver] {
            if (!guard)
                return; // nobody waits for it any more
            QString error;
            std::optional<Frame> frame = grab(path, time, options, &error);
            deliver(std::move(frame), error);
        },
        [deliver] { deliver(std::nullopt, QStringLiteral("superseded by newer requests")); });
}
