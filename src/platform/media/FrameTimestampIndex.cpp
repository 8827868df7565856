#include "platform/media/FrameTimestampIndex.h"

#include "platform/MediaInput.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/Mp4SampleTable.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <limits>
#include <memory>

namespace
{

int firstVideoStream(const AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Takes the frames of a range from the demuxer's sample index, which the container's header
// fills without any sample being read. Only for tracks whose samples are presented at their
// decode times: the index holds decode times (with the edit list applied, and the samples it
// cuts away flagged). False when the index cannot serve.
bool readSampleIndex(const CompositionLayout::Range &range, AVStream *stream,
                     const CompositionLayout::StreamClock &clock, int64_t fileSize,
                     std::vector<MediaTime> &entries)
{
    if (!Mp4SampleTable::presentsAtDecodeTimes(range.filePath, uint32_t(stream->id)))
        return false;
    const int count = avformat_index_get_entries_count(stream);
    if (count <= 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry *entry = avformat_index_get_entry(stream, i);
        if (!entry || (entry->flags & AVINDEX_DISCARD_FRAME))
            continue;
        // A file cut short (a copy that stopped, a drive pulled) lists samples its data no
        // longer holds; the player cannot show those.
        if (entry->pos < 0 || entry->pos + int64_t(entry->size) > fileSize)
            continue;
        if (range.holds(clock, entry->timestamp))
            entries.push_back(range.compositionTime(clock, entry->timestamp));
    }
    return true;
}

// Appends the frames of one range; false when cancelled.
bool readRange(const CompositionLayout::Range &range, std::vector<MediaTime> &entries,
               const std::atomic<bool> *cancel, FrameTimestampIndex::Source source)
{
    const std::unique_ptr<MediaInput> input = MediaInput::open(range.filePath, MediaInput::Kind::Video);
    if (!input)
        return true;
    AVFormatContext *format = input->context();
    const int video = firstVideoStream(format);
    if (video < 0)
        return true;
    // Only the video stream's packets are wanted; the demuxer skips the others' data.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = int(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const CompositionLayout::StreamClock clock = CompositionLayout::StreamClock::of(format->streams[video]);
    if (!clock.isValid())
        return true;
    if (source == FrameTimestampIndex::Source::automatic &&
        readSampleIndex(range, format->streams[video], clock, input->fileSize(), entries))
        return true;
    const MediaTime usedEnd = range.start + range.duration;

    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return true;
    // A file that keeps the reading busy longer than any minute should is given up: it stands as
    // a missing minute, none of its frames listed.
    input->limitWork(FrameTimestampIndex::kFileDeadline, cancel);
    const size_t before = entries.size();
    for (int n = 0; !input->expired() && av_read_frame(format, packet.get()) >= 0; ++n) {
        const AVPacket *p = packet.get();
        bool pastEnd = false;
        if (p->stream_index == video && !(p->flags & AV_PKT_FLAG_DISCARD) && p->pts != AV_NOPTS_VALUE) {
            if (range.holds(clock, p->pts))
                entries.push_back(range.compositionTime(clock, p->pts));
            // Packets come in decode order and a frame is never shown before it is decoded,
            // so once decode times pass the used part no later packet can fall inside it.
            if (p->dts != AV_NOPTS_VALUE) {
                const MediaTime decodeTime = clock.fileTime(p->dts);
                pastEnd = decodeTime.isNumeric() && decodeTime >= usedEnd;
            }
        }
        av_packet_unref(packet.get());
        if (pastEnd)
            break;
        if ((n & 255) == 0 && cancelled(cancel))
            return false;
    }
    if (cancelled(cancel))
        return false;
    if (input->expired())
        entries.resize(before);
    return true;
}

} // namespace

std::vector<MediaTime> FrameTimestampIndex::build(const CompositionLayout &layout,
                                                  const std::atomic<bool> *cancel, Source source)
{
    const double infinity = std::numeric_limits<double>::infinity();
    return build(layout, -infinity, infinity, cancel, source);
}

std::vector<MediaTime> FrameTimestampIndex::build(const CompositionLayout &layout, double fromSeconds,
                                                  double toSeconds, const std::atomic<bool> *cancel,
                                                  Source source)
{
    std::vector<MediaTime> entries;
    for (const CompositionLayout::Range &range : layout.ranges()) {
        if (range.isEmpty() || range.end().seconds() <= fromSeconds || range.at.seconds() >= toSeconds)
            continue;
        if (cancelled(cancel) || !readRange(range, entries, cancel, source))
            return {};
    }
    std::erase_if(entries, [&](const MediaTime &t) {
        return !t.isNumeric() || t < MediaTime::zero() || t.seconds() < fromSeconds ||
               t.seconds() >= toSeconds;
    });
    std::stable_sort(entries.begin(), entries.end());
    return entries;
}
