/*
 * Opens a video file through MediaInput and yields, over a time range, either its compressed video
 * and audio packets or its decoded video pictures. open() picks the best video stream and a
 * related audio stream, marks every other stream discarded and, in decode mode, opens the decoder.
 * setTimeRange() seeks and sets the [start, end) window that readPacket, readAudioPacket and
 * nextVideoFrame enforce through inRange. All three readers share one demuxer position, and every
 * read loop polls stop(), which turns an expired MediaInput work bound into m_error.
 */
#include "platform/media/MediaReader.h"
#include "platform/media/FFmpegLog.h"

#include "platform/MediaInput.h"
#include "platform/MediaProbe.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace
{
// Converts value/timescale to ticks of the stream's time base, rounding halves away from zero;
// PASS_MINMAX passes INT64_MIN and INT64_MAX through unchanged, so unbounded times stay unbounded.
// For example, 1001/30000 s in a 1/90000 base gives 3003 ticks.
int64_t toStreamTicks(const MediaTime &time, const AVStream *stream)
{
    // Rational rescale keeps exactness for the common 600/1000/90000 time scales.
    return av_rescale_q_rnd(time.value(), AVRational{1, int(time.timescale())}, stream->time_base,
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// Whether an MP4's header alone tells every stream a packet reader uses: the video's codec,
// size and decoder setup, the audio's rate and channels (the sample tables give the rate and
// the reordering). Reading the streams' first packets would add only the decoded pixel and
// sample formats, at the cost of decoding a picture of every file.
bool headerDescribesStreams(const AVFormatContext *format)
{
    // A substring match, so a demuxer whose name lists several formats including mp4 qualifies;
    // every other format gets the full stream probe.
    if (!format->iformat || !std::strstr(format->iformat->name, "mp4"))
        return false;
    bool video = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            // One video stream lacking a codec, a size or extradata (its decoder setup) is enough
            // to make the whole file need probing.
            if (p->codec_id == AV_CODEC_ID_NONE || p->width <= 0 || p->height <= 0 ||
                p->extradata_size <= 0)
                return false;
            video = true;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            // Streams that are neither video nor audio are not checked and never force a probe.
            if (p->codec_id == AV_CODEC_ID_NONE || p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)
                return false;
        }
    }
    // Audio alone is not enough: at least one fully described video stream is required.
    return video;
}

// An H.264 stream's profile and level, as its decoder would report them, from the decoder
// configuration record of its MP4 sample entry (version, profile, constraint flags, level).
void takeProfileFromConfiguration(AVCodecParameters *p)
{
    // Needs configurationVersion 1 and at least the four bytes read below; otherwise profile and
    // level stay as the demuxer set them.
    if (p->codec_id != AV_CODEC_ID_H264 || p->extradata_size < 4 || p->extradata[0] != 1)
        return;
    const int profile = p->extradata[1];
    const int constraints = p->extradata[2];
    p->profile = profile;
    // In the constraint byte, 0x40 is constraint_set1_flag, which marks Constrained Baseline. 0x10
    // is constraint_set3_flag, which marks the Intra variants of the High 10, 4:2:2 and 4:4:4
    // profiles. For example, bytes 01 42 C0 1F give profile 66 with the constrained bit set, and
    // level 31.
    if (profile == FF_PROFILE_H264_BASELINE && (constraints & 0x40))
        p->profile |= FF_PROFILE_H264_CONSTRAINED;
    if ((profile == FF_PROFILE_H264_HIGH_10 || profile == FF_PROFILE_H264_HIGH_422 ||
         profile == FF_PROFILE_H264_HIGH_444_PREDICTIVE) &&
        (constraints & 0x10))
        p->profile |= FF_PROFILE_H264_INTRA;
    p->level = p->extradata[3];
}
} // namespace

std::unique_ptr<MediaReader> MediaReader::open(const QString &path, Mode mode, QString *error,
                                               int decoderThreads)
{
    // Writes the reason only when a destination was given; in every case it yields the null reader
    // that open() returns on failure.
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::unique_ptr<MediaReader>();
    };
    std::unique_ptr<MediaReader> reader(new MediaReader);
    reader->m_mode = mode;
    QString openError;
    reader->m_input = MediaInput::open(path, MediaInput::Kind::Video, &openError);
    if (!reader->m_input)
        return fail(openError);
    AVFormatContext *format = reader->m_input->context();
    // In packet mode, a sufficient MP4 header lets open() skip findStreamInfo, which reads and
    // decodes the first packets; decode mode always probes.
    const bool headerSuffices = mode == Mode::Packets && headerDescribesStreams(format);
    if (QString streamError; !headerSuffices && !reader->m_input->findStreamInfo(&streamError))
        return fail(QStringLiteral("Could not read the streams: %1").arg(streamError));
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return fail(QStringLiteral("The file has no video track."));
    reader->m_video = format->streams[video];
    // With the probe skipped no decoder has reported profile and level, so they are read from the
    // avcC record.
    if (headerSuffices)
        takeProfileFromConfiguration(reader->m_video->codecpar);
    // Passing the video index as the related stream favours audio that belongs with that video.
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (audio >= 0)
        reader->m_audio = format->streams[audio];
    // Discarded streams are skipped by the demuxer, so readPacket sees only the two chosen
    // streams.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *stream = format->streams[i];
        if (stream != reader->m_video && stream != reader->m_audio)
            stream->discard = AVDISCARD_ALL;
    }
    reader->m_packet.reset(av_packet_alloc());
    reader->m_frame.reset(av_frame_alloc());
    if (!reader->m_packet || !reader->m_frame)
        return fail(QStringLiteral("Out of memory."));
    // Decode mode drops audio after it was chosen, so hasAudio() is false and the audio stream is
    // discarded as well.
    if (mode == Mode::Decode) {
        reader->m_audio = nullptr; // decoded reading is for pictures; audio goes by packets
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (format->streams[i] != reader->m_video)
                format->streams[i]->discard = AVDISCARD_ALL;
        if (!reader->openDecoder(decoderThreads))
            return fail(reader->m_error);
    }
    return reader;
}

MediaReader::~MediaReader() = default;

bool MediaReader::openDecoder(int threads)
{
    const AVCodec *codec = avcodec_find_decoder(m_video->codecpar->codec_id);
    if (!codec) {
        m_error = QStringLiteral("No decoder for the video track.");
        return false;
    }
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder) {
        m_error = QStringLiteral("Out of memory.");
        return false;
    }
    avcodec_parameters_to_context(m_decoder.get(), m_video->codecpar);
    // Makes the decoder report frame timestamps in the stream's time base, which nextVideoFrame
    // and inRange assume.
    m_decoder->pkt_timebase = m_video->time_base;
    // Never fewer than one thread, even when zero or a negative count is asked for.
    m_decoder->thread_count = std::max(1, threads);
    if (int rc = avcodec_open2(m_decoder.get(), codec, nullptr); rc < 0) {
        m_error = QStringLiteral("Could not open the video decoder: %1").arg(FFmpegLog::errorText(rc));
        return false;
    }
    return true;
}

const AVCodecParameters *MediaReader::videoParameters() const
{
    return m_video->codecpar;
}

const AVCodecParameters *MediaReader::audioParameters() const
{
    return m_audio ? m_audio->codecpar : nullptr;
}

QSize MediaReader::videoSize() const
{
    return QSize(m_video->codecpar->width, m_video->codecpar->height);
}

int MediaReader::rotationDegrees() const
{
    return MediaProbe::rotationDegrees(m_video);
}

QSize MediaReader::displaySize() const
{
    const QSize coded = videoSize();
    // Turns of 90 or 270 swap width and height; for example, 1920x1080 at 90 degrees is shown as
    // 1080x1920.
    return rotationDegrees() % 180 == 0 ? coded : coded.transposed();
}

bool MediaReader::reordersFrames() const
{
    return m_video->codecpar->video_delay > 0;
}

double MediaReader::frameRate() const
{
    // Falls back to r_frame_rate when the average rate is unknown; a zero or negative rate yields
    // 0.
    const AVRational rate = m_video->avg_frame_rate.num > 0 ? m_video->avg_frame_rate : m_video->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

MediaTime MediaReader::duration() const
{
    const AVFormatContext *format = m_input->context();
    // The container duration is in AV_TIME_BASE (microsecond) units.
    if (format->duration == AV_NOPTS_VALUE || format->duration < 0)
        return MediaTime::invalid();
    return MediaTime(format->duration, AV_TIME_BASE);
}

bool MediaReader::isKeyFrameAt(const MediaTime &time) const
{
    if (!time.isNumeric())
        return false;
    const int64_t target = toStreamTicks(time, m_video);
    // One millisecond in stream ticks, at least one tick: 90 ticks in a 1/90000 base, and 0.6
    // rounded to 1 in a 1/600 base.
    const int64_t slack = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1000}, m_video->time_base));
    // Without AVSEEK_FLAG_ANY only key-frame entries are found, so this gives the latest key frame
    // at or before target plus slack.
    const int index = av_index_search_timestamp(m_video, target + slack, AVSEEK_FLAG_BACKWARD);
    if (index < 0)
        return target <= slack; // no index: only the very start is known to be a key frame
    const AVIndexEntry *entry = avformat_index_get_entry(m_video, index);
    if (!entry)
        return false;
    // The index holds decode times; without reordering (camera files have none) they are the
    // presentation times, shifted by the stream's start.
    int64_t presented = entry->timestamp;
    if (m_video->start_time != AV_NOPTS_VALUE && m_video->start_time < 0)
        presented += m_video->start_time;
    // The key frame must lie within the slack on either side of the target.
    return std::llabs(presented - target) <= slack;
}

std::vector<MediaTime> MediaReader::indexedFrameTimes() const
{
    std::vector<MediaTime> times;
    const AVRational tb = m_video->time_base;
    // An unusable time base yields an empty list rather than a division by zero.
    if (tb.num <= 0 || tb.den <= 0)
        return times;
    // The same shift as isKeyFrameAt: index times are decode times from the stream's start.
    const int64_t shift =
        m_video->start_time != AV_NOPTS_VALUE && m_video->start_time < 0 ? m_video->start_time : 0;
    const int count = avformat_index_get_entries_count(m_video);
    times.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry *entry = avformat_index_get_entry(m_video, i);
        if (!entry || (entry->flags & AVINDEX_DISCARD_FRAME) || entry->timestamp == AV_NOPTS_VALUE)
            continue;
        // 128-bit arithmetic so that ticks times numerator cannot overflow; entries whose product
        // does not fit 64 bits are skipped. For example, 3003 ticks in a 1/90000 base become
        // MediaTime(3003, 90000).
        const __int128 ticks = static_cast<__int128>(entry->timestamp) + shift;
        const __int128 value = ticks * tb.num;
        if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min())
            continue;
        times.emplace_back(static_cast<int64_t>(value), tb.den);
    }
    // Sorted so callers get ascending times whatever order the index entries come in.
    std::sort(times.begin(), times.end(),
              [](const MediaTime &a, const MediaTime &b) { return MediaTime::compare(a, b) < 0; });
    return times;
}

int MediaReader::reorderDepth() const
{
    return std::max(0, m_video->codecpar->video_delay);
}

bool MediaReader::setTimeRange(const MediaTime &start, const MediaTime &end)
{
    // A non-numeric start means the file's start; a non-numeric end is kept and means no end (see
    // inRange).
    m_start = start.isNumeric() ? start : MediaTime::zero();
    m_end = end;
    // Clearing both flags lets decoding resume after draining and makes readAudioPacket seek
    // again.
    m_decoderDrained = false;
    m_audioRewound = false;
    // Flushing drops frames held from before the seek so they cannot come out after it.
    if (m_decoder)
        avcodec_flush_buffers(m_decoder.get());
    const int64_t target = toStreamTicks(m_start, m_video);
    // With max_ts equal to the target, the demuxer lands on a key frame at or before start.
    const int rc = avformat_seek_file(m_input->context(), m_video->index, INT64_MIN, target, target, 0);
    // A failed seek to zero or earlier is tolerated, because reading then simply starts at the
    // file's beginning.
    if (rc < 0 && target > 0) {
        m_error = QStringLiteral("Could not seek: %1").arg(FFmpegLog::errorText(rc));
        return false;
    }
    return true;
}

void MediaReader::limitWork(std::chrono::milliseconds budget, const std::atomic<bool> *cancel)
{
    m_input->limitWork(budget, cancel);
}

void MediaReader::extendWork(std::chrono::steady_clock::duration by)
{
    m_input->extendWork(by);
}

bool MediaReader::expired() const
{
    return m_input->expired();
}

bool MediaReader::stop()
{
    if (!m_input->expired())
        return false;
    // Keeps MediaInput's reason, such as a timeout or a cancel, for errorString().
    m_error = m_input->expiredReason();
    return true;
}

bool MediaReader::inRange(int64_t pts, const AVStream *stream) const
{
    if (pts == AV_NOPTS_VALUE)
        return false;
    // For example, pts 3003 in a 1/90000 base is 3003/90000 s.
    const MediaTime at(pts * stream->time_base.num, stream->time_base.den);
    // A millisecond of slack so a range start computed at another time scale still takes the
    // sample that sits on it.
    const MediaTime slack(1, 1000);
    // A sample up to 1 ms before start still counts as inside the range.
    if (MediaTime::compare(at + slack, m_start) < 0)
        return false;
    // The end is exclusive.
    return !m_end.isNumeric() || MediaTime::compare(at, m_end) < 0;
}

bool MediaReader::readPacket(AVPacket *packet)
{
    AVFormatContext *format = m_input->context();
    for (;;) {
        // Each read needs a blank packet; this also releases the packet rejected by the previous
        // turn.
        av_packet_unref(packet);
        if (stop())
            return false;
        const int rc = av_read_frame(format, packet);
        if (rc < 0) {
            // End of file is not an error; a reason already set by stop() is not overwritten.
            if (!stop() && rc != AVERROR_EOF)
                m_error = FFmpegLog::errorText(rc);
            return false;
        }
        const AVStream *stream = format->streams[packet->stream_index];
        if (stream != m_video && stream != m_audio)
            continue;
        // Packets without a pts are placed by their decode time.
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (stream == m_video && m_end.isNumeric() && pts != AV_NOPTS_VALUE) {
            const MediaTime at(pts * stream->time_base.num, stream->time_base.den);
            // Past the end of the range, and past any reordering window: stop.
            if (MediaTime::compare(at, m_end + MediaTime(1, 1)) >= 0)
                return false;
        }
        // Packets outside the range are dropped here and the loop reads on.
        if (inRange(pts, stream))
            return true;
    }
}

bool MediaReader::readAudioPacket(AVPacket *packet)
{
    if (!m_audio)
        return false;
    // The seek happens only on the first call after setTimeRange; it moves the shared demuxer
    // position that readPacket also reads from.
    if (!m_audioRewound) {
        m_audioRewound = true;
        const int64_t target = toStreamTicks(m_start, m_audio);
        avformat_seek_file(m_input->context(), m_audio->index, INT64_MIN, target, target, 0);
    }
    AVFormatContext *format = m_input->context();
    for (;;) {
        av_packet_unref(packet);
        if (stop() || av_read_frame(format, packet) < 0) {
            // Called again so that a bound expiring during the read still records its reason; any
            // other read end leaves m_error unchanged.
            stop();
            return false;
        }
        if (packet->stream_index != m_audio->index)
            continue;
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (pts != AV_NOPTS_VALUE && m_end.isNumeric()) {
            const MediaTime at(pts * m_audio->time_base.num, m_audio->time_base.den);
            // Unlike video, audio gets no margin: the first packet at or past the end stops
            // reading.
            if (MediaTime::compare(at, m_end) >= 0)
                return false;
        }
        if (inRange(pts, m_audio))
            return true;
    }
}

const AVFrame *MediaReader::nextVideoFrame()
{
    if (!m_decoder)
        return nullptr;
    AVFormatContext *format = m_input->context();
    for (;;) {
        av_frame_unref(m_frame.get());
        if (stop())
            return nullptr;
        // Frames already decoded are taken before any further packet is read.
        int rc = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (rc == 0) {
            const int64_t pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE
                                    ? m_frame->best_effort_timestamp
                                    : m_frame->pts;
            // The chosen time is written back to pts, which is what callers read.
            m_frame->pts = pts;
            if (pts != AV_NOPTS_VALUE && m_end.isNumeric()) {
                const MediaTime at(pts * m_video->time_base.num, m_video->time_base.den);
                if (MediaTime::compare(at, m_end) >= 0)
                    return nullptr;
            }
            if (inRange(pts, m_video))
                return m_frame.get();
            // Frames from the seek's key frame up to the range start are decoded but dropped.
            continue;
        }
        // EAGAIN means the decoder wants input; any other code, including EOF, ends reading.
        if (rc == AVERROR_EOF || (rc != AVERROR(EAGAIN)))
            return nullptr;
        if (m_decoderDrained)
            return nullptr;
        av_packet_unref(m_packet.get());
        rc = av_read_frame(format, m_packet.get());
        // At the end of the demuxer, a null packet makes the decoder release the frames it holds
        // back; after that it reports EOF.
        if (rc < 0) {
            m_decoderDrained = true;
            avcodec_send_packet(m_decoder.get(), nullptr);
            continue;
        }
        // Only video packets are fed to the decoder; audio is discarded in this mode.
        if (m_packet->stream_index != m_video->index)
            continue;
        if (avcodec_send_packet(m_decoder.get(), m_packet.get()) < 0)
            continue; // a damaged packet: the decoder skips to the next good one
    }
}
