/*
 * Reads the video packets of a composition's ranges on the demuxer thread and hands them to the
 * decoder through a bounded queue. A Demuxer sleeps on the shared Core until the position changes
 * or quit is set. It then empties the queue and walks the ranges forward packet by packet, or
 * backward in blocks that each start at a key frame. Every pass ends with an end item, and every
 * item carries the generation of the position it was made for. RangeReader keeps one file open and
 * reopens only when the range's file differs.
 */
#include "platform/MediaInput.h"
#include "platform/media/FrameRate.h"
#include "viewer/media/CameraPlayerCore.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>

namespace camera_player
{

// Waits while the queue is non-empty and adding this item's cost would pass kCapacityPackets. An
// item larger than the capacity still goes in once the queue is empty, so it never waits forever.
// Returns false without queuing whenever shouldStop reports true.
bool DemuxQueue::push(DemuxItem item, const std::function<bool()> &shouldStop, std::atomic<uint64_t> *wakeups,
                      bool *wasEmpty)
{
    // A block costs its packet count, so a block of 30 packets takes 30 of the capacity, while a
    // gap, range start or end item takes 1.
    const size_t cost = item.kind == DemuxItem::Kind::block ? item.packets.size() : 1;
    std::unique_lock lock(m_mutex);
    while (!m_items.empty() && m_packets + cost > kCapacityPackets) {
        if (shouldStop())
            return false;
        // Until the decoder takes an item or the position changes (both notify): a paused player
        // with a full queue sleeps.
        m_space.wait(lock);
        if (wakeups)
            ++*wakeups;
    }
    // Checked again after the last wait: the position may have changed while this thread slept,
    // and an item of the old position must not be queued.
    if (shouldStop())
        return false;
    // Reported so the caller wakes the consumer only when it may be waiting on an empty queue.
    if (wasEmpty)
        *wasEmpty = m_items.empty();
    m_items.push_back(std::move(item));
    m_packets += cost;
    return true;
}

// Never blocks. Pushers are woken only once the count falls to kRefillPackets or below, so a full
// queue's producer is not woken on every single pop.
bool DemuxQueue::tryPop(DemuxItem &item)
{
    std::lock_guard lock(m_mutex);
    if (m_items.empty())
        return false;
    item = std::move(m_items.front());
    m_items.pop_front();
    // Subtracts exactly the cost push added for this item, keeping m_packets equal to the sum over
    // the queued items.
    m_packets -= item.kind == DemuxItem::Kind::block ? item.packets.size() : 1;
    if (m_packets <= kRefillPackets)
        m_space.notify_all();
    return true;
}

void DemuxQueue::clear()
{
    std::lock_guard lock(m_mutex);
    m_items.clear();
    m_packets = 0;
    // Wakes a pusher waiting for room, which then re-checks its stop condition.
    m_space.notify_all();
}

// Changes nothing and only wakes waiters, so a blocked push re-runs shouldStop, for example after
// quit or a new position.
void DemuxQueue::wakeAll()
{
    std::lock_guard lock(m_mutex);
    m_space.notify_all();
}

namespace
{

// The demuxer thread's open file: one at a time, reopened when the range's file changes.
class RangeReader
{
  public:
    // Returns at once when the same path is already open. On any failure no file stays open,
    // because the previous one is reset first, so the next call opens again.
    bool open(const QString &path, QString *error)
    {
        if (m_input && m_path == path)
            return true;
        m_input.reset();
        m_path.clear();
        auto input = MediaInput::open(path, MediaInput::Kind::Video, error);
        if (!input)
            return false;
        AVFormatContext *ctx = input->context();
        const int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) {
            if (error)
                *error = QStringLiteral("The file has no video track.");
            return false;
        }
        // Marks every stream but the chosen video stream as discarded, so reading skips the
        // others' data.
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            ctx->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        AVStream *st = ctx->streams[stream];
        AVCodecParameters *par = avcodec_parameters_alloc();
        if (!par || avcodec_parameters_copy(par, st->codecpar) < 0) {
            avcodec_parameters_free(&par);
            return false;
        }
        m_parameters = ParametersPtr(par, ffmpeg::ParametersDeleter());
        m_timing = CompositionLayout::StreamClock::of(st);
        m_frameRate = FrameRate::usable(av_q2d(st->avg_frame_rate));
        m_stream = stream;
        m_input = std::move(input);
        m_path = path;
        return true;
    }

    AVFormatContext *context() const { return m_input->context(); }
    int stream() const { return m_stream; }
    const CompositionLayout::StreamClock &timing() const { return m_timing; }
    ParametersPtr parameters() const { return m_parameters; }
    double frameRate() const { return m_frameRate; }

    // Moves to the key frame at or before the frame shown at a composition time of a range.
    void seek(const CompositionLayout::Range &range, const MediaTime &at, int64_t adjust = 0)
    {
        // Falls back to the stream's start when the range cannot map the time to a stream time
        // stamp or the seek fails. A negative adjust lands the seek just before the computed
        // stamp.
        const auto pts = range.streamPts(m_timing, at);
        if (!pts || av_seek_frame(context(), m_stream, *pts + adjust, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(context(), m_stream, m_timing.startPts, AVSEEK_FLAG_BACKWARD);
    }

    // The next packet of the video stream, null at the end or on a read error.
    PacketPtr read()
    {
        PacketPtr packet(av_packet_alloc());
        // Packets of other streams are unreferenced and the same packet is reused for the next
        // read.
        while (packet && av_read_frame(context(), packet.get()) >= 0) {
            if (packet->stream_index == m_stream)
                return packet;
            av_packet_unref(packet.get());
        }
        return nullptr;
    }

  private:
    std::unique_ptr<MediaInput> m_input;
    QString m_path;
    int m_stream = -1;
    CompositionLayout::StreamClock m_timing;
    ParametersPtr m_parameters;
    double m_frameRate = 36;
};

int64_t packetTime(const AVPacket *p)
{
    // Prefers the presentation stamp and falls back to the decode stamp; the result may still be
    // AV_NOPTS_VALUE.
    return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
}

class Demuxer
{
  public:
    explicit Demuxer(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

    void run()
    {
        // Reports once, before any position is served, whether some range's file opens.
        checkStatus();
        while (true) {
            Position pos;
            {
                std::unique_lock lock(m_core->mutex);
                while (!m_core->quit && !m_core->demuxRepositioned) {
                    m_core->wake.wait(lock);
                    ++m_core->wakeups;
                }
                if (m_core->quit)
                    return;
                pos = m_core->position;
                m_core->demuxRepositioned = false;
            }
            // Stamped onto every item by push, so the decoder can tell items of an earlier
            // position.
            m_generation = pos.generation;
            // Reset so the first range of the new position is announced again, even when it has
            // the same index as before.
            m_lastRange = -1;
            // Only this thread empties the queue, after taking up the new position: emptied from
            // outside it could lose the new position's first items (its range's decoder set-up).
            m_core->queue.clear();
            if (pos.direction >= 0)
                forward(pos);
            else
                backward(pos);
            // Pushed even after a pass stopped early. When the position is stale, push declines to
            // queue it.
            DemuxItem end;
            end.kind = DemuxItem::Kind::end;
            push(std::move(end));
        }
    }

  private:
    bool stale()
    {
        std::lock_guard lock(m_core->mutex);
        return m_core->quit || m_core->demuxRepositioned;
    }

    bool push(DemuxItem item)
    {
        item.generation = m_generation;
        bool wasEmpty = true;
        const bool ok = m_core->queue.push(
            std::move(item), [this] { return stale(); }, &m_core->wakeups, &wasEmpty);
        {
            std::lock_guard lock(m_core->mutex);
            // Counted whether or not the item was queued.
            ++m_core->demuxSerial;
        }
        // The decoder takes what is queued whenever it has room for more frames; only one that
        // found the queue empty waits for the demuxer.
        if (wasEmpty)
            m_core->wake.notify_all();
        return ok;
    }

    bool pushGap(double from, double to)
    {
        DemuxItem gap;
        gap.kind = DemuxItem::Kind::gap;
        gap.from = from;
        gap.to = to;
        return push(std::move(gap));
    }

    // Announces a range only when its index differs from the last one announced. The decoder thus
    // gets the range's parameters before its first packets, and a backward walk over several
    // blocks of one range announces it once.
    bool openRange(int index, bool announce)
    {
        const auto &range = m_core->layout->ranges()[size_t(index)];
        if (range.isEmpty() || !m_reader.open(range.filePath, nullptr))
            return false;
        if (announce && m_lastRange != index) {
            DemuxItem start;
            start.kind = DemuxItem::Kind::rangeStart;
            start.rangeIndex = index;
            start.parameters = m_reader.parameters();
            start.timing = m_reader.timing();
            start.frameRate = m_reader.frameRate();
            if (!push(std::move(start)))
                return false;
            m_lastRange = index;
        }
        return true;
    }

    // Stops at the first file that opens and reports success. Otherwise it reports the first
    // error, and reports success when no range has a file at all: with three empty ranges anyFile
    // stays false and the call is onStatus(true, "").
    void checkStatus()
    {
        QString firstError;
        bool anyFile = false;
        for (const auto &range : m_core->layout->ranges()) {
            if (range.isEmpty())
                continue;
            anyFile = true;
            QString error;
            if (m_reader.open(range.filePath, &error)) {
                m_core->onStatus(true, {});
                return;
            }
            if (firstError.isEmpty())
                firstError = error;
            if (stale())
                break;
        }
        m_core->onStatus(!anyFile, firstError);
    }

    // Ranges are half-open [at, end) and the first match wins; a time between ranges gives -1.
    int rangeIndexAt(double seconds) const
    {
        const auto &ranges = m_core->layout->ranges();
        for (size_t i = 0; i < ranges.size(); ++i)
            if (seconds >= ranges[i].at.seconds() && seconds < ranges[i].end().seconds())
                return int(i);
        return -1;
    }

    void forward(const Position &pos)
    {
        const auto &ranges = m_core->layout->ranges();
        int first = rangeIndexAt(pos.targetSeconds);
        // At the very end the last frame is shown.
        if (first < 0 && !ranges.empty() && pos.targetSeconds >= m_core->layout->duration().seconds())
            first = int(ranges.size()) - 1;
        if (first < 0)
            return;
        for (int i = first; i < int(ranges.size()); ++i) {
            const auto &range = ranges[size_t(i)];
            if (!openRange(i, true)) {
                // A range whose file does not open becomes a gap over its whole span, and the walk
                // goes on to the next range.
                if (stale() || !pushGap(range.at.seconds(), range.end().seconds()))
                    return;
                continue;
            }
            // Only the first range seeks to the target, clamped to its end; later ranges start at
            // their beginning.
            m_reader.seek(range, i == first ? MediaTime::minimum(pos.target, range.end()) : range.at);
            const double rangeEnd = range.end().seconds();
            while (PacketPtr packet = m_reader.read()) {
                const double t = range.compositionTime(m_reader.timing(), packetTime(packet.get())).seconds();
                // A packet at or past the range's end belongs to the next range, so reading this
                // one stops there.
                if (t >= rangeEnd - 1e-9)
                    break;
                DemuxItem item;
                item.kind = DemuxItem::Kind::packet;
                item.rangeIndex = i;
                item.packet = std::move(packet);
                item.from = t;
                if (!push(std::move(item)))
                    return;
            }
            if (stale())
                return;
        }
    }

    void backward(const Position &pos)
    {
        const auto &ranges = m_core->layout->ranges();
        // The first block must hold the frame shown at the target itself.
        double end = std::min(pos.targetSeconds + 1e-6, m_core->layout->duration().seconds());
        // Each turn emits one block ending at `end`, then moves `end` down to where that block
        // began, until time zero.
        while (end > 1e-9) {
            // Looks just before `end`, so an `end` equal to a range's start picks the range before
            // it.
            const int i = rangeIndexAt(end - 1e-9);
            if (i < 0)
                return;
            const auto &range = ranges[size_t(i)];
            const double rangeAt = range.at.seconds();
            if (!openRange(i, true)) {
                if (stale() || !pushGap(rangeAt, end))
                    return;
                end = rangeAt;
                continue;
            }
            std::vector<PacketPtr> packets;
            double blockStart = collectBlock(range, end, false, packets);
            if (!packets.empty() && blockStart >= end - 1e-9)
                blockStart = collectBlock(range, end, true, packets);
            // Nothing of this range lies before `end`: the walk jumps to the range's start.
            if (packets.empty()) {
                end = rangeAt;
                continue;
            }
            DemuxItem block;
            block.kind = DemuxItem::Kind::block;
            block.rangeIndex = i;
            block.packets = std::move(packets);
            // Clamped, because the key frame may lie before the range's start.
            block.from = std::max(blockStart, rangeAt);
            block.to = end;
            if (!push(std::move(block)))
                return;
            // For a range 10 to 20 and a target of 15, a first block from a key frame at 12 gives
            // from 12 and to 15.000001. The next block ends at 12; a key frame at 10 then brings
            // end to 10, and the following turn moves to the previous range.
            end = std::max(blockStart, rangeAt);
            if (end <= rangeAt + 1e-9)
                end = rangeAt;
        }
    }

    // Reads the packets from the key frame at or before `end` (or the range's start) up to
    // `end`; returns the time of the first one.
    double collectBlock(const CompositionLayout::Range &range, double end, bool fromRangeStart,
                        std::vector<PacketPtr> &packets)
    {
        packets.clear();
        const auto &timing = m_reader.timing();
        // Strictly before `end`, so a key frame starting there belongs to the next block.
        m_reader.seek(range, fromRangeStart ? range.at : MediaTime::fromSeconds(end, 600000),
                      fromRangeStart ? 0 : -1);
        // With no packet before `end`, `end` itself is returned and `packets` stays empty.
        double first = end;
        while (PacketPtr packet = m_reader.read()) {
            const double t = range.compositionTime(timing, packetTime(packet.get())).seconds();
            // Also stops at the range's end, in case `end` lies beyond it.
            if (t >= end - 1e-9 || t >= range.end().seconds() - 1e-9)
                break;
            if (packets.empty())
                first = t;
            packets.push_back(std::move(packet));
        }
        return first;
    }

    std::shared_ptr<Core> m_core;
    RangeReader m_reader;
    uint64_t m_generation = 0;
    int m_lastRange = -1;
};

} // namespace

// Returns only once quit is set; the Demuxer shares ownership of the Core for as long as it runs.
void runDemux(std::shared_ptr<Core> core)
{
    Demuxer(std::move(core)).run();
}

} // namespace camera_player
