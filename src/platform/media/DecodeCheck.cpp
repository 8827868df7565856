#include "platform/media/DecodeCheck.h"

#include "platform/MediaInput.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/PacketCheck.h"

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace
{
int64_t checkTicks(const MediaTime &time, const AVStream *stream)
{
    return av_rescale_q_rnd(time.value(), AVRational{1, int(time.timescale())}, stream->time_base,
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// The layout of an H.264 track's packets as its sample description gives it; not valid for
// other codecs or a description without parameter sets.
packetcheck::H264Layout h264Layout(const AVStream &video)
{
    const AVCodecParameters *codec = video.codecpar;
    if (codec->codec_id != AV_CODEC_ID_H264)
        return {};
    return packetcheck::H264Layout::fromAvcC(codec->extradata, size_t(std::max(0, codec->extradata_size)),
                                             codec->width, codec->height);
}

// One opened file with its decoder, decoding stretches in stream ticks.
class DecodeChecker
{
  public:
    DecodeCheck check;

    bool open(const QString &path, std::chrono::milliseconds budget, const std::atomic<bool> *cancel)
    {
        m_input = MediaInput::open(path, MediaInput::Kind::Video, &check.error);
        if (!m_input)
            return false;
        // The header describes the track fully for a decoder; probing its first packets would
        // decode pictures only to throw them away.
        m_input->limitWork(budget, cancel);
        AVFormatContext *format = m_input->context();
        m_index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_index < 0) {
            check.error = QStringLiteral("The file has no video track.");
            return false;
        }
        m_video = format->streams[m_index];
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != m_index)
                format->streams[i]->discard = AVDISCARD_ALL;
        const AVCodec *codec = avcodec_find_decoder(m_video->codecpar->codec_id);
        m_decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!m_decoder || !m_packet || !m_frame ||
            avcodec_parameters_to_context(m_decoder.get(), m_video->codecpar) < 0) {
            check.error = QStringLiteral("No decoder for the video track.");
            return false;
        }
        m_decoder->pkt_timebase = m_video->time_base;
        // One thread: checks run beside the copy and beside each other, and for the few dozen
        // pictures of a check, frame threads cost more processor time (starting them, handing
        // pictures over) than they save. The decoder conceals damage as a player's does and marks
        // the pictures it had to conceal: those, and pictures that never came, count. (Strict
        // checking would also refuse the cars' own SEI messages, whose pictures are fine.)
        m_decoder->thread_count = 1;
        // The check looks for damage, not at the pictures: the deblocking filter is skipped (it
        // cannot fail), which saves about a third of the work.
        m_decoder->skip_loop_filter = AVDISCARD_ALL;
        m_decoder->flags2 |= AV_CODEC_FLAG2_FAST;
        if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0) {
            check.error = QStringLiteral("Could not open the video decoder.");
            return false;
        }
        m_slack = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1000}, m_video->time_base));
        check.opened = true;
        return true;
    }

    int64_t ticks(const MediaTime &time, int64_t fallback) const
    {
        return time.isNumeric() ? checkTicks(time, m_video) : fallback;
    }
    int64_t slack() const { return m_slack; }

    // Presentation times of the key frames the index lists, ascending (camera files, which
    // are the ones copied, present in decode order).
    std::vector<int64_t> keyFrames() const
    {
        const int64_t shift =
            m_video->start_time != AV_NOPTS_VALUE && m_video->start_time < 0 ? m_video->start_time : 0;
        std::vector<int64_t> keys;
        const int count = avformat_index_get_entries_count(m_video);
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry *entry = avformat_index_get_entry(m_video, i);
            if (entry && (entry->flags & AVINDEX_KEYFRAME) && !(entry->flags & AVINDEX_DISCARD_FRAME) &&
                entry->timestamp != AV_NOPTS_VALUE)
                keys.push_back(entry->timestamp + shift);
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Decodes the packets presented in [from, to), from the key frame at or before `from`.
    // False once the work bound passed.
    bool decode(int64_t from, int64_t to)
    {
        AVFormatContext *format = m_input->context();
        avcodec_flush_buffers(m_decoder.get());
        avformat_seek_file(format, m_index, INT64_MIN, from, from, 0);
        // One millisecond of slack at the start, as the export's reader takes it.
        auto inStretch = [&](int64_t pts) {
            return pts != AV_NOPTS_VALUE && pts + m_slack >= from && pts < to;
        };
        int packets = 0;
        int clean = 0;
        auto receive = [&]() {
            for (;;) {
                const int rc = avcodec_receive_frame(m_decoder.get(), m_frame.get());
                if (rc < 0)
                    return; // EAGAIN, the end, or a failure counted through the missing pictures
                const int64_t pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE
                                        ? m_frame->best_effort_timestamp
                                        : m_frame->pts;
                const bool damaged =
                    m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT);
                if (inStretch(pts) && !damaged)
                    ++clean;
                av_frame_unref(m_frame.get());
            }
        };
        bool expired = false;
        for (;;) {
            if (m_input->expired()) {
                expired = true;
                break;
            }
            if (av_read_frame(format, m_packet.get()) < 0) {
                expired = m_input->expired();
                break;
            }
            if (m_packet->stream_index == m_index) {
                const int64_t pts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
                if (pts != AV_NOPTS_VALUE && pts >= to) {
                    av_packet_unref(m_packet.get());
                    break;
                }
                if (inStretch(pts))
                    ++packets;
                if (avcodec_send_packet(m_decoder.get(), m_packet.get()) >= 0)
                    receive(); // a packet refused gives no picture, which counts below
            }
            av_packet_unref(m_packet.get());
        }
        if (expired) {
            // Only what was decoded counts: a stretch cut short by the bound is not damage.
            check.stopped = true;
            check.error = m_input->expiredReason();
            check.packets += clean;
            return false;
        }
        avcodec_send_packet(m_decoder.get(), nullptr);
        receive();
        check.packets += packets;
        check.damaged += std::max(0, packets - clean);
        return true;
    }

    // Reads the packets of [from, to) into `pass`. False once the work bound passed.
    bool readPackets(int64_t from, DecodeCheck::PacketPass &pass)
    {
        AVFormatContext *format = m_input->context();
        avformat_seek_file(format, m_index, INT64_MIN, from, from, 0);
        for (;;) {
            if (m_input->expired() || av_read_frame(format, m_packet.get()) < 0) {
                if (!m_input->expired())
                    return true;
                check.stopped = true;
                check.error = m_input->expiredReason();
                return false;
            }
            if (m_packet->stream_index == m_index)
                pass.add(*m_packet);
            av_packet_unref(m_packet.get());
            if (pass.ended())
                return true;
        }
    }

    const AVStream &video() const { return *m_video; }

  private:
    std::unique_ptr<MediaInput> m_input;
    int m_index = -1;
    AVStream *m_video = nullptr;
    int64_t m_slack = 1;
    ffmpeg::CodecPtr m_decoder;
    ffmpeg::PacketPtr m_packet{av_packet_alloc()};
    ffmpeg::FramePtr m_frame{av_frame_alloc()};
};

// The decode that follows a packet pass over [start, end): the stretch's first picture and the
// key picture of its last group (the garbage a damaged file most often carries there lies inside
// pictures, which only a decode sees), and each group holding a packet that disagreed, whole.
DecodeCheck decodeWhatPacketsLeft(DecodeChecker &checker, const MediaTime &start, const MediaTime &end,
                                  const DecodeCheck::PacketPass::Found &pass)
{
    const int64_t from = checker.ticks(start, 0);
    const int64_t to = checker.ticks(end, INT64_MAX);
    std::vector<int64_t> keys = pass.keys;
    std::sort(keys.begin(), keys.end()); // damaged timing may have put one out of order
    std::vector<std::pair<int64_t, int64_t>> stretches;
    auto groupEnd = [&](int64_t key) {
        const auto next = std::upper_bound(keys.begin(), keys.end(), key);
        return next != keys.end() ? std::min(*next, to) : to;
    };
    if (pass.first != AV_NOPTS_VALUE)
        stretches.emplace_back(from, pass.second != AV_NOPTS_VALUE ? pass.second : to);
    const auto last = std::lower_bound(keys.begin(), keys.end(), to);
    if (last != keys.begin() && *std::prev(last) + checker.slack() >= from)
        stretches.emplace_back(*std::prev(last), *std::prev(last) + checker.slack());
    for (const int64_t group : pass.suspects)
        stretches.emplace_back(std::max(group, from), groupEnd(group));
    std::sort(stretches.begin(), stretches.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto &stretch : stretches) {
        if (!merged.empty() && stretch.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, stretch.second);
        else
            merged.push_back(stretch);
    }
    DecodeCheck &check = checker.check;
    check.suspectGroups = int(pass.suspects.size());
    for (const auto &[a, b] : merged) {
        if (!checker.decode(a, b))
            break;
    }
    // Every packet of the stretch was checked; the decode found the damaged ones.
    check.decoded = check.packets;
    check.packets = std::max(check.packets, pass.packets);
    return check;
}
} // namespace

DecodeCheck DecodeCheck::run(const QString &path, const MediaTime &start, const MediaTime &end,
                             std::chrono::milliseconds budget, const std::atomic<bool> *cancel)
{
    DecodeChecker checker;
    if (checker.open(path, budget, cancel))
        checker.decode(checker.ticks(start, 0), checker.ticks(end, INT64_MAX));
    return checker.check;
}

DecodeCheck DecodeCheck::runEnds(const QString &path, const MediaTime &start, const MediaTime &end,
                                 std::chrono::milliseconds budget, const std::atomic<bool> *cancel)
{
    DecodeChecker checker;
    if (!checker.open(path, budget, cancel))
        return checker.check;
    const int64_t from = checker.ticks(start, 0);
    const int64_t to = checker.ticks(end, INT64_MAX);
    const std::vector<int64_t> keys = checker.keyFrames();
    // The first group ends at the first key frame after the start; the last begins at the last
    // key frame before the end.
    const auto next = std::upper_bound(keys.begin(), keys.end(), from + checker.slack());
    const int64_t firstEnd = next != keys.end() ? std::min(*next, to) : to;
    const auto last = std::lower_bound(keys.begin(), keys.end(), to);
    const int64_t lastStart = last != keys.begin() ? std::max(*std::prev(last), firstEnd) : firstEnd;
    if (lastStart <= firstEnd) {
        checker.decode(from, to); // two groups or fewer: all of it
        return checker.check;
    }
    if (checker.decode(from, firstEnd))
        checker.decode(lastStart, to);
    return checker.check;
}

DecodeCheck DecodeCheck::runCopied(const QString &path, const MediaTime &start, const MediaTime &end,
                                   std::chrono::milliseconds budget, const std::atomic<bool> *cancel)
{
    DecodeChecker checker;
    if (!checker.open(path, budget, cancel))
        return checker.check;
    if (!h264Layout(checker.video()).valid) // bytes it cannot read: the ends' groups are decoded whole
        return runEnds(path, start, end, budget, cancel);
    PacketPass pass(checker.video(), start, end);
    if (!checker.readPackets(checker.ticks(start, 0), pass))
        return checker.check; // stopped: nothing found damaged in what was read
    return decodeWhatPacketsLeft(checker, start, end, pass.found());
}

DecodeCheck DecodeCheck::runCopied(const QString &path, const MediaTime &start, const MediaTime &end,
                                   const PacketPass &pass, std::chrono::milliseconds budget,
                                   const std::atomic<bool> *cancel)
{
    DecodeChecker checker;
    if (!checker.open(path, budget, cancel))
        return checker.check;
    if (!h264Layout(checker.video()).valid)
        return runEnds(path, start, end, budget, cancel);
    return decodeWhatPacketsLeft(checker, start, end, pass.found());
}

DecodeCheck::PacketPass::PacketPass(const AVStream &video, const MediaTime &start, const MediaTime &end)
    : m_stream(video.index), m_from(start.isNumeric() ? checkTicks(start, &video) : 0),
      m_to(end.isNumeric() ? checkTicks(end, &video) : INT64_MAX),
      m_slack(std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1000}, video.time_base))),
      m_layout(h264Layout(video))
{
}

void DecodeCheck::PacketPass::add(const AVPacket &packet)
{
    if (m_ended || packet.stream_index != m_stream)
        return;
    const int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (pts != AV_NOPTS_VALUE && pts >= m_to) {
        m_ended = true;
        return;
    }
    // A packet that disagrees marks its whole group: the pictures after it in the group are
    // predicted from it.
    auto suspect = [&] {
        const int64_t group = m_found.keys.empty() ? m_from : m_found.keys.back();
        if (m_found.suspects.empty() || m_found.suspects.back() != group)
            m_found.suspects.push_back(group);
    };
    const bool key = packet.flags & AV_PKT_FLAG_KEY;
    if (key && pts != AV_NOPTS_VALUE)
        m_found.keys.push_back(pts);
    if (pts == AV_NOPTS_VALUE || pts + m_slack >= m_from) {
        ++m_found.packets;
        if (m_found.first == AV_NOPTS_VALUE)
            m_found.first = pts;
        else if (m_found.second == AV_NOPTS_VALUE)
            m_found.second = pts;
        // Camera files present in decode order: each picture comes after the one before.
        const bool timing = pts != AV_NOPTS_VALUE && (m_previous == AV_NOPTS_VALUE || pts > m_previous) &&
                            (packet.duration <= 0 || m_previous == AV_NOPTS_VALUE ||
                             pts - m_previous <= 16 * packet.duration);
        // Without a layout the file gets runEnds(), which looks at no packet's bytes.
        const bool bytes = !m_layout.valid ||
                           packetcheck::check(packet.data, size_t(std::max(0, packet.size)), key, m_layout) ==
                               packetcheck::Fault::none;
        if (!timing || !bytes || (packet.flags & AV_PKT_FLAG_CORRUPT))
            suspect();
    }
    if (pts != AV_NOPTS_VALUE)
        m_previous = pts;
}
