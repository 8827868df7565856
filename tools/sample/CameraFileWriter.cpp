/*
 * Generates synthetic H.264 camera files in MP4. PictureSource paints each frame, an Encoder runs
 * libx264 over the frames a FileSpec asks for and passes every packet to a sink, and a Muxer
 * rewrites each packet's access unit with an optional telemetry SEI in front and writes it to MP4.
 * writeCameraFile encodes and muxes in one pass. encodeVideo instead keeps the packets in memory,
 * so that writeEncodedVideo can mux one encoding into many files, each with its own telemetry.
 * Files are always written under a hidden temporary name and renamed only once complete.
 */
#include "sample/SampleFootage.h"

#include "platform/media/FFmpegPtr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace sample
{

namespace
{

using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;

QString avError(int code)
{
    // Zero-filled, so the result is still a terminated string if av_strerror writes nothing.
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// The 32-bit FNV-1a hash over the string's UTF-16 code units; it depends only on the label, so
// each camera gets the same colour in every run.
uint32_t fnv1a(const QString &text)
{
    uint32_t h = 2166136261u;
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

// Moving content per camera: a diagonal luma gradient scrolling at a seed-dependent speed, a
// bright block bouncing around, and a chroma tint picked from the label so cameras differ.
class PictureSource
{
  public:
    PictureSource(const QSize &size, uint32_t seed, const QString &label)
        : m_width(size.width()), m_height(size.height())
    {
        // Label and seed are mixed, and disjoint bit ranges of the mix pick each motion parameter:
        // m_scroll 1..5, m_blockDx 1..4, m_blockDy 1..3, m_phase 0..96.
        const uint32_t mix = fnv1a(label) ^ (seed * 2654435761u);
        m_scroll = 1 + int(mix % 5);
        m_blockDx = 1 + int((mix >> 3) % 4);
        m_blockDy = 1 + int((mix >> 7) % 3);
        m_phase = int((mix >> 11) % 97);
        // The hue comes from the label alone. Hue 0 gives m_u = 128 + 60 = 188 and m_v = 128, and
        // every value stays within 68..188.
        const double hue = double(fnv1a(label) % 360) * M_PI / 180.0;
        m_u = uint8_t(128 + std::lround(60 * std::cos(hue)));
        m_v = uint8_t(128 + std::lround(60 * std::sin(hue)));
    }

    // The background only slides sideways (a horizontal wave over a vertical ramp) and the
    // chroma varies only vertically, so plain motion vectors predict it exactly: files stay
    // small and encoding fast while the picture still moves.
    void fill(AVFrame *frame, int index) const
    {
        const int t = index + m_phase;
        std::vector<uint8_t> wave(static_cast<size_t>(m_width));
        for (int x = 0; x < m_width; ++x) {
            // A triangle wave from 0 up to 127 and back down. With x = 10, t = 5 and m_scroll = 3,
            // p = 25 gives 25, while p = 200 gives 55.
            const int p = (x + t * m_scroll) % 256;
            wave[size_t(x)] = uint8_t((p < 128 ? p : 255 - p));
        }
        for (int y = 0; y < m_height; ++y) {
            uint8_t *row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
            // The ramp runs 40..99 from top to bottom, so ramp plus wave peaks at 226 and stays
            // within video range without clamping.
            const int base = 40 + y * 60 / m_height;
            for (int x = 0; x < m_width; ++x)
                row[x] = uint8_t(base + wave[size_t(x)]);
        }
        // The block is a sixth of each side, at least 4 and rounded down to even. At 160x120 that
        // is 26x20, bouncing over 134 by 100 pixels.
        const int blockW = std::max(4, m_width / 6) & ~1;
        const int blockH = std::max(4, m_height / 6) & ~1;
        const int bx = bounce(t * m_blockDx, m_width - blockW);
        const int by = bounce(t * m_blockDy, m_height - blockH);
        for (int y = by; y < by + blockH; ++y)
            std::fill_n(frame->data[0] + ptrdiff_t(y) * frame->linesize[0] + bx, blockW, uint8_t(235));

        // 4:2:0 chroma planes are half the luma size in each direction, so sizes must be even,
        // which validate checks.
        const int chromaHeight = m_height / 2;
        for (int y = 0; y < chromaHeight; ++y) {
            // The shade goes from -16 to 15 down the picture. It is added to U and subtracted from
            // V, then clamped to 16..240.
            const int shade = y * 32 / chromaHeight - 16;
            std::fill_n(frame->data[1] + ptrdiff_t(y) * frame->linesize[1], m_width / 2,
                        uint8_t(std::clamp(m_u + shade, 16, 240)));
            std::fill_n(frame->data[2] + ptrdiff_t(y) * frame->linesize[2], m_width / 2,
                        uint8_t(std::clamp(m_v - shade, 16, 240)));
        }
    }

    // Film grain: camera footage is noisy, and noise is what makes an encoder spend a real
    // camera's bit rate. Deterministic per frame.
    void addGrain(AVFrame *frame, int index) const
    {
        // Seeded by frame index and phase, so the same frame always gets the same grain and
        // consecutive frames get different grain.
        uint32_t state = 0x9E3779B9u ^ (uint32_t(index) * 2246822519u) ^ uint32_t(m_phase);
        for (int y = 0; y < m_height; ++y) {
            uint8_t *row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
            for (int x = 0; x < m_width; ++x) {
                // A 32-bit xorshift step per pixel. state % 25 - 12 adds -12..12 to the luma,
                // clamped to 16..235.
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                row[x] = uint8_t(std::clamp(int(row[x]) + int(state % 25) - 12, 16, 235));
            }
        }
    }

    // The block code of readFrameNumber, on neutral chroma.
    void drawFrameNumber(AVFrame *frame, int64_t number) const { drawCode(frame, number, 0.0); }
    // Places the code so that its last column ends at the right edge. At a width of 160, a block
    // is 8 pixels and the origin is 160 - 8 * kFrameCodeColumns.
    void drawCameraCode(AVFrame *frame, int code) const
    {
        drawCode(frame, code, m_width - kFrameCodeColumns * (m_width / 20.0));
    }

  private:
    // The code of `number` with its first column at `origin` pixels from the left edge.
    void drawCode(AVFrame *frame, int64_t number, double origin) const
    {
        // Bits are read most significant first, row by row: cell k = 0 takes bit total - 1, so the
        // top-left block carries the highest bit.
        const uint32_t bits = frameCodeBits(number);
        // Blocks are square, a twentieth of the width in both directions. Edges are rounded per
        // column, so the code tiles without gaps when the width is not divisible by 20.
        const double block = m_width / 20.0;
        const int total = kFrameCodeColumns * kFrameCodeRows;
        for (int k = 0; k < total; ++k) {
            const bool on = (bits >> (total - 1 - k)) & 1u;
            const int row = k / kFrameCodeColumns;
            const int column = k % kFrameCodeColumns;
            const int x0 = int(std::lround(origin + column * block));
            // x1 and y1 are clipped to the picture. x0 and y0 are not, so the code has to fit the
            // frame.
            const int x1 = std::min(m_width, int(std::lround(origin + (column + 1) * block)));
            const int y0 = int(std::lround(row * block));
            const int y1 = std::min(m_height, int(std::lround((row + 1) * block)));
            for (int y = y0; y < y1; ++y)
                std::fill(frame->data[0] + ptrdiff_t(y) * frame->linesize[0] + x0,
                          frame->data[0] + ptrdiff_t(y) * frame->linesize[0] + x1, uint8_t(on ? 235 : 16));
            // The chroma under each block is set to neutral 128 in half-resolution rows, so the
            // code reads as pure grey levels whatever the camera's tint.
            for (int y = y0 / 2; y < (y1 + 1) / 2; ++y) {
                std::fill(frame->data[1] + ptrdiff_t(y) * frame->linesize[1] + x0 / 2,
                          frame->data[1] + ptrdiff_t(y) * frame->linesize[1] +
                              std::min((x1 + 1) / 2, m_width / 2),
                          uint8_t(128));
                std::fill(frame->data[2] + ptrdiff_t(y) * frame->linesize[2] + x0 / 2,
                          frame->data[2] + ptrdiff_t(y) * frame->linesize[2] +
                              std::min((x1 + 1) / 2, m_width / 2),
                          uint8_t(128));
            }
        }
    }

  private:
    // Folds a growing position back and forth between 0 and range. With range 134 (period 268),
    // pos 300 gives 32 and pos 200 gives 268 - 200 = 68. A range of 0 or less keeps the block at
    // 0.
    static int bounce(int pos, int range)
    {
        if (range <= 0)
            return 0;
        const int period = 2 * range;
        const int p = pos % period;
        return p <= range ? p : period - p;
    }

    int m_width;
    int m_height;
    int m_scroll = 1;
    int m_blockDx = 1;
    int m_blockDy = 1;
    int m_phase = 0;
    int m_u = 128;
    int m_v = 128;
};

// Points into the caller's buffer; valid only while that buffer lives.
struct NalUnit {
    const uint8_t *data;
    int size;
};

// Splits an Annex B buffer into NAL units (start codes and the zero bytes that belong to them
// removed).
std::vector<NalUnit> splitAnnexB(const uint8_t *data, int size)
{
    std::vector<NalUnit> units;
    auto findStart = [&](int from) {
        // Finds the three-byte 00 00 01. For a four-byte start code the leading zero is left at
        // the end of the previous unit, and the trailing-zero trim below removes it.
        for (int i = from; i + 2 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
                return i;
        return size;
    };
    int start = findStart(0);
    while (start < size) {
        const int begin = start + 3;
        int next = findStart(begin);
        int end = next;
        // Drops the zero bytes before the next start code, so a unit of 00 00 00 01 67 .. ends
        // without the extra 00.
        while (end > begin && data[end - 1] == 0)
            --end;
        // Empty units, such as two start codes in a row, are skipped.
        if (end > begin)
            units.push_back({data + begin, end - begin});
        start = next;
    }
    return units;
}

// Stores the message only when the caller passed an error slot, and always returns false, so
// failures can be written as return fail(...).
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// An empty string means the spec is usable; otherwise the text says what is wrong.
QString validate(const FileSpec &spec)
{
    const int w = spec.size.width();
    const int h = spec.size.height();
    if (w < 16 || h < 16 || w > 4096 || h > 4096 || (w % 2) != 0 || (h % 2) != 0)
        return QStringLiteral("Frame size %1x%2 is not supported (even sizes from 16 to 4096)").arg(w).arg(h);
    if (!(spec.fps > 0 && spec.fps <= 1000))
        return QStringLiteral("Frame rate %1 is not supported").arg(spec.fps);
    if (spec.frames < 1)
        return QStringLiteral("A file needs at least one frame");
    // Every drawn number from firstFrameNumber to firstFrameNumber + frames - 1 must fit the
    // code's range.
    if (spec.frameNumbers &&
        (spec.firstFrameNumber < kFrameCodeMin || spec.firstFrameNumber + spec.frames - 1 > kFrameCodeMax))
        return QStringLiteral("Frame numbers beyond %1..%2 cannot be drawn")
            .arg(kFrameCodeMin)
            .arg(kFrameCodeMax);
    if (spec.bFrames < 0 || spec.bFrames > 4)
        return QStringLiteral("B-frames from 0 to 4 are supported");
    if (spec.bitRate < 0)
        return QStringLiteral("The bit rate cannot be negative");
    return {};
}

// The stream parameters and packets of an encoded video, kept so that one encoding can be
// written into many files.
struct EncodedPackets {
    AVRational rate{};
    // Freed with avcodec_parameters_free by the deleter set in encodeVideo. It carries the
    // extradata that the muxer copies into each file.
    std::shared_ptr<AVCodecParameters> parameters;
    struct Packet {
        QByteArray data; // Annex B, as the encoder made it
        int64_t pts = 0;
        int64_t dts = 0;
        int flags = 0;
    };
    std::vector<Packet> packets;
};

// Encodes a FileSpec's pictures with libx264 and hands every packet to a sink.
class Encoder
{
  public:
    using Sink = std::function<bool(const AVPacket &packet, QString *error)>;

    // m_spec is a reference, so the FileSpec must outlive the Encoder.
    Encoder(const FileSpec &spec) : m_spec(spec), m_picture(spec.size, spec.seed, spec.label) {}

    // Opens the encoder; `globalHeader` when the container wants the parameter sets out of band.
    bool open(bool globalHeader, QString *error)
    {
        // A 30 fps spec gives 30/1 and 29.97 gives 2997/100. The time base is its inverse, so a
        // pts counts frames.
        m_rate = av_d2q(m_spec.fps, 100000);
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return fail(error, QStringLiteral("The libx264 encoder is not available"));
        m_codec.reset(avcodec_alloc_context3(codec));
        if (!m_codec)
            return fail(error, QStringLiteral("Cannot allocate the encoder"));
        AVCodecContext *c = m_codec.get();
        c->width = m_spec.size.width();
        c->height = m_spec.size.height();
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = av_inv_q(m_rate);
        c->framerate = m_rate;
        // One keyframe per second of video, capped at 240 frames: 10 fps gives a GOP of 10, and
        // 1000 fps gives 240.
        c->gop_size = std::max(1, int(std::lround(std::min(m_spec.fps, 240.0))));
        c->max_b_frames = m_spec.bFrames;
        // 0 lets libavcodec choose the thread count for frames larger than 320x240; smaller frames
        // use one thread.
        c->thread_count = c->width * c->height > 320 * 240 ? 0 : 1;
        // The encoder's banner lines are noise in tools and tests; errors still show.
        c->log_level_offset = AV_LOG_DEBUG - AV_LOG_INFO;
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        // With a bit rate, the peak is 1.5 times it and the buffer twice it, capped at INT32_MAX:
        // 8,000,000 gives 12,000,000 and 16,000,000. Without one, quality is fixed at CRF 30.
        if (m_spec.bitRate > 0) {
            c->bit_rate = m_spec.bitRate;
            c->rc_max_rate = m_spec.bitRate * 3 / 2;
            c->rc_buffer_size = int(std::min<int64_t>(m_spec.bitRate * 2, INT32_MAX));
        } else {
            av_opt_set(c->priv_data, "crf", "30", 0);
        }
        // scenecut=0 keeps keyframes only at the GOP interval, so their positions follow from the
        // frame rate alone.
        const QByteArray params =
            QStringLiteral("bframes=%1:slices=1:sliced-threads=0:scenecut=0").arg(m_spec.bFrames).toLatin1();
        av_opt_set(c->priv_data, "x264-params", params.constData(), 0);
        if (const int rc = avcodec_open2(c, codec, nullptr); rc < 0)
            return fail(error, QStringLiteral("Cannot open the libx264 encoder: %1").arg(avError(rc)));
        return true;
    }

    const AVCodecContext &context() const { return *m_codec; }
    AVRational rate() const { return m_rate; }

    // Needs a successful open first. One frame buffer is repainted for every picture, and pts is
    // the frame index.
    bool encode(const Sink &sink, QString *error)
    {
        AVCodecContext *c = m_codec.get();
        FramePtr frame(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!frame || !m_packet)
            return fail(error, QStringLiteral("Out of memory"));
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
        int rc = av_frame_get_buffer(frame.get(), 0);
        if (rc < 0)
            return fail(error, QStringLiteral("Cannot allocate a frame: %1").arg(avError(rc)));

        for (int i = 0; i < m_spec.frames; ++i) {
            // The encoder may still hold a reference to the previous buffer; this gives the frame
            // its own writable copy before repainting.
            if ((rc = av_frame_make_writable(frame.get())) < 0)
                return fail(error, QStringLiteral("Cannot reuse a frame: %1").arg(avError(rc)));
            m_picture.fill(frame.get(), i);
            if (m_spec.bitRate > 0)
                m_picture.addGrain(frame.get(), i);
            if (m_spec.frameNumbers)
                m_picture.drawFrameNumber(frame.get(), m_spec.firstFrameNumber + i);
            if (m_spec.cameraCode >= 0)
                m_picture.drawCameraCode(frame.get(), m_spec.cameraCode);
            frame->pts = i;
            if ((rc = avcodec_send_frame(c, frame.get())) < 0)
                return fail(error, QStringLiteral("Encoding failed: %1").arg(avError(rc)));
            if (!drain(sink, error))
                return false;
        }
        // A null frame flushes the encoder, so the frames it held back for B-frames come out in
        // the final drain.
        if ((rc = avcodec_send_frame(c, nullptr)) < 0)
            return fail(error, QStringLiteral("Encoding failed: %1").arg(avError(rc)));
        return drain(sink, error);
    }

  private:
    // Hands over every packet ready so far. EAGAIN means more input is needed, EOF means the flush
    // is done, and both count as success.
    bool drain(const Sink &sink, QString *error)
    {
        for (;;) {
            const int rc = avcodec_receive_packet(m_codec.get(), m_packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return fail(error, QStringLiteral("Encoding failed: %1").arg(avError(rc)));
            const bool ok = sink(*m_packet, error);
            // Released after the sink returns, so the sink must copy any data it keeps.
            av_packet_unref(m_packet.get());
            if (!ok)
                return false;
        }
    }

    const FileSpec &m_spec;
    PictureSource m_picture;
    ffmpeg::CodecPtr m_codec;
    PacketPtr m_packet;
    AVRational m_rate{};
};

// Writes one MP4 file of encoded packets, with the telemetry SEI units put in.
class Muxer
{
  public:
    // Holds the telemetry by reference, indexed by frame pts. The vector must outlive the Muxer,
    // and frames beyond its end get no SEI.
    explicit Muxer(const std::vector<std::optional<TelemetryFrame>> &telemetry) : m_telemetry(telemetry) {}

    // True when MP4 wants the parameter sets in the stream header instead of in every keyframe;
    // the encoder is opened to match.
    static bool wantsGlobalHeader()
    {
        const AVOutputFormat *format = av_guess_format("mp4", nullptr, nullptr);
        return format && (format->flags & AVFMT_GLOBALHEADER);
    }

    // Needs encoder parameters taken after the encoder was opened, so that they include the
    // extradata the header needs.
    bool open(const QString &path, const AVCodecParameters &parameters, AVRational rate, QString *error)
    {
        m_timeBase = av_inv_q(rate);
        AVFormatContext *rawFormat = nullptr;
        const QByteArray encodedPath = QFile::encodeName(path);
        int rc = avformat_alloc_output_context2(&rawFormat, nullptr, "mp4", encodedPath.constData());
        if (rc < 0 || !rawFormat)
            return fail(error, QStringLiteral("Cannot create the MP4 muxer: %1").arg(avError(rc)));
        m_format.reset(rawFormat);
        m_stream = avformat_new_stream(m_format.get(), nullptr);
        if (!m_stream)
            return fail(error, QStringLiteral("Cannot add the video stream"));
        m_stream->time_base = m_timeBase;
        m_stream->avg_frame_rate = rate;
        m_stream->r_frame_rate = rate;
        if ((rc = avcodec_parameters_copy(m_stream->codecpar, &parameters)) < 0)
            return fail(error, QStringLiteral("Cannot set the stream parameters: %1").arg(avError(rc)));
        if ((rc = avio_open(&m_format->pb, encodedPath.constData(), AVIO_FLAG_WRITE)) < 0)
            return fail(error, QStringLiteral("Cannot open %1 for writing: %2").arg(path, avError(rc)));
        if ((rc = avformat_write_header(m_format.get(), nullptr)) < 0)
            return fail(error, QStringLiteral("Cannot write the MP4 header: %1").arg(avError(rc)));
        m_path = path;
        return true;
    }

    // Rebuilds the encoder's access unit as the cars lay it out: the telemetry SEI first, then
    // the slice; the encoder's own SEI (its version banner) is dropped so that no other SEI
    // can be taken for telemetry. The muxer turns the start codes into 4-byte lengths.
    bool write(const uint8_t *data, int size, int64_t pts, int64_t dts, int flags, QString *error)
    {
        QByteArray unit;
        static const char startCode[] = {0, 0, 0, 1};
        // Only a frame with telemetry gets an SEI, and it comes before every slice of that frame.
        if (pts >= 0 && pts < int64_t(m_telemetry.size()) && m_telemetry[size_t(pts)]) {
            unit.append(startCode, 4);
            unit.append(buildSeiNal(encodeTelemetryMessage(*m_telemetry[size_t(pts)])));
        }
        for (const NalUnit &nal : splitAnnexB(data, size)) {
            // The NAL type is the low five bits of the unit's first byte.
            const int type = nal.data[0] & 0x1F;
            if (type == 6 || type == 9) // SEI, access unit delimiter
                continue;
            unit.append(startCode, 4);
            unit.append(reinterpret_cast<const char *>(nal.data), nal.size);
        }
        PacketPtr out(av_packet_alloc());
        if (!out)
            return fail(error, QStringLiteral("Out of memory"));
        int rc = av_new_packet(out.get(), int(unit.size()));
        if (rc >= 0) {
            std::memcpy(out->data, unit.constData(), size_t(unit.size()));
            out->pts = pts;
            out->dts = dts;
            out->flags = flags;
            // One frame long, in the encoder's time base of 1/fps.
            out->duration = 1;
            out->stream_index = m_stream->index;
            // The muxer may change the stream's time base when writing the header, so timestamps
            // are converted from the encoder's.
            av_packet_rescale_ts(out.get(), m_timeBase, m_stream->time_base);
            rc = av_interleaved_write_frame(m_format.get(), out.get());
        }
        if (rc < 0)
            return fail(error, QStringLiteral("Cannot write a frame: %1").arg(avError(rc)));
        return true;
    }

    // Called once after the last write. A file that is never finished has no trailer and is left
    // for writeThroughTemporary to delete.
    bool finish(QString *error)
    {
        int rc = av_write_trailer(m_format.get());
        if (rc < 0)
            return fail(error, QStringLiteral("Cannot finish the MP4 file: %1").arg(avError(rc)));
        if ((rc = avio_closep(&m_format->pb)) < 0)
            return fail(error, QStringLiteral("Cannot close %1: %2").arg(m_path, avError(rc)));
        return true;
    }

  private:
    const std::vector<std::optional<TelemetryFrame>> &m_telemetry;
    ffmpeg::OutputPtr m_format;
    AVStream *m_stream = nullptr;
    AVRational m_timeBase{};
    QString m_path;
};

// Encodes and muxes in one pass: every packet goes straight from the encoder into the file.
bool encodeToFile(const QString &path, const FileSpec &spec, QString *error)
{
    Encoder encoder(spec);
    if (!encoder.open(Muxer::wantsGlobalHeader(), error))
        return false;
    // Taken after open so that the extradata is present, and freed when this function returns.
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters *)> parameters(
        avcodec_parameters_alloc(), [](AVCodecParameters *p) { avcodec_parameters_free(&p); });
    if (!parameters || avcodec_parameters_from_context(parameters.get(), &encoder.context()) < 0)
        return fail(error, QStringLiteral("Cannot set the stream parameters"));
    Muxer muxer(spec.telemetry);
    if (!muxer.open(path, *parameters, encoder.rate(), error))
        return false;
    const bool encoded = encoder.encode(
        [&](const AVPacket &p, QString *e) { return muxer.write(p.data, p.size, p.pts, p.dts, p.flags, e); },
        error);
    return encoded && muxer.finish(error);
}

// Writes to a hidden temporary name first; the file appears under its name only when complete.
bool writeThroughTemporary(const QString &path, QString *error,
                           const std::function<bool(const QString &temporary)> &write)
{
    const QFileInfo target(path);
    // Creates the target folder first, since the temporary file lives beside the target.
    if (!QDir().mkpath(target.absolutePath()))
        return fail(error, QStringLiteral("Cannot create the folder %1").arg(target.absolutePath()));
    // The temporary of /x/front.mp4 is /x/.front.mp4.part, in the same folder so that the rename
    // stays within it.
    const QString temporary =
        target.absoluteDir().filePath(QStringLiteral(".%1.part").arg(target.fileName()));
    // A leftover temporary from an earlier failed run is removed before writing.
    QFile::remove(temporary);
    if (!write(temporary)) {
        QFile::remove(temporary);
        return false;
    }
    // QFile::rename does not replace an existing file, so the old target is removed first.
    QFile::remove(path);
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        return fail(error, QStringLiteral("Cannot move the finished file to %1").arg(path));
    }
    return true;
}

} // namespace

// Checks the spec before touching the disk. The error text comes from validate, the encoder or the
// muxer.
bool writeCameraFile(const QString &path, const FileSpec &spec, QString *error)
{
    if (const QString problem = validate(spec); !problem.isEmpty())
        return fail(error, problem);
    return writeThroughTemporary(path, error,
                                 [&](const QString &temporary) { return encodeToFile(temporary, spec, error); });
}

struct EncodedVideo {
    EncodedPackets encoded;
};

// Returns null on any failure, with the error set. Packet data is copied out of each AVPacket,
// because the encoder reuses it after the sink returns.
std::shared_ptr<const EncodedVideo> encodeVideo(const FileSpec &spec, QString *error)
{
    if (const QString problem = validate(spec); !problem.isEmpty()) {
        fail(error, problem);
        return nullptr;
    }
    Encoder encoder(spec);
    if (!encoder.open(Muxer::wantsGlobalHeader(), error))
        return nullptr;
    auto video = std::make_shared<EncodedVideo>();
    EncodedPackets &e = video->encoded;
    e.rate = encoder.rate();
    e.parameters.reset(avcodec_parameters_alloc(), [](AVCodecParameters *p) { avcodec_parameters_free(&p); });
    if (!e.parameters || avcodec_parameters_from_context(e.parameters.get(), &encoder.context()) < 0) {
        fail(error, QStringLiteral("Cannot set the stream parameters"));
        return nullptr;
    }
    const bool ok = encoder.encode(
        [&](const AVPacket &p, QString *) {
            e.packets.push_back({QByteArray(reinterpret_cast<const char *>(p.data), p.size), p.pts, p.dts, p.flags});
            return true;
        },
        error);
    return ok ? video : nullptr;
}

// Muxes stored packets again without re-encoding. Telemetry is looked up by each packet's pts, so
// the same video can carry different telemetry in each file.
bool writeEncodedVideo(const QString &path, const EncodedVideo &video,
                       const std::vector<std::optional<TelemetryFrame>> &telemetry, QString *error)
{
    const EncodedPackets &e = video.encoded;
    return writeThroughTemporary(path, error, [&](const QString &temporary) {
        Muxer muxer(telemetry);
        if (!muxer.open(temporary, *e.parameters, e.rate, error))
            return false;
        for (const EncodedPackets::Packet &p : e.packets) {
            if (!muxer.write(reinterpret_cast<const uint8_t *>(p.data.constData()), int(p.data.size()), p.pts,
                             p.dts, p.flags, error))
                return false;
        }
        return muxer.finish(error);
    });
}

} // namespace sample
