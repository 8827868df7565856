#include "viewer/media/CameraPlayerDecoder.h"

// Backwards: each group decoded once from its key frame, its frames kept at their sink's size
// and handed out newest first; groups given up together by every camera of the clock.

namespace camera_player
{

size_t Decoder::reverseHold() const
{
    if (!m_codec || m_codec->width <= 0 || m_codec->height <= 0)
        return kReversePassFrames;
    // A kept picture's planes, their rows padded to 64 bytes as the pool lays them out.
    const QSize kept = keptSize(QSize(m_codec->width, m_codec->height));
    const size_t bytes = size_t((kept.width() + 63) & ~63) * size_t(kept.height()) * 3 / 2;
    if (bytes == 0)
        return kReversePassFrames;
    return std::clamp(kReverseHoldBytes / bytes, kReversePassFrames, kReverseHoldFramesMax);
}

QSize Decoder::keptSize(const QSize &source) const
{
    const QSize size = m_core->sink->scaledSize(source);
    if (size.isEmpty() || size.width() >= source.width() || size.height() >= source.height())
        return source;
    return size;
}

void Decoder::keepSmall(Decoded &d)
{
    if (!d.frame || !d.sourceSize.isEmpty())
        return;
    const int64_t cpu0 = threadCpuNs();
    const QSize source(d.frame->width, d.frame->height);
    FramePtr kept = m_kept.acquire(keptSize(source));
    // Full-range footage stays full-range: the same planes, read as such.
    if (kept && d.frame->format == AV_PIX_FMT_YUVJ420P)
        kept->format = AV_PIX_FMT_YUVJ420P;
    if (kept && m_scaler.scaleToPlanar(d.frame.get(), kept.get())) {
        av_frame_copy_props(kept.get(), d.frame.get());
        d.frame = std::move(kept);
        d.sourceSize = source;
    }
    // Making the picture smaller is part of making it.
    m_core->pictureNs += threadCpuNs() - cpu0;
}

void Decoder::giveUpReverseFrom(double groupAt)
{
    if (std::isnan(groupAt))
        groupAt = -std::numeric_limits<double>::infinity();
    giveUpQueued(groupAt - 1e-6, std::numeric_limits<double>::infinity());
    if (m_block && m_block->from >= groupAt - 1e-6)
        giveUpReverseBlock();
}

void Decoder::giveUpReverseBlock()
{
    if (!m_block)
        return;
    const double left = m_block->upper - m_block->from;
    if (m_landed)
        m_core->presentation->working(m_block->from);
    m_drops.giveUp(
        m_block->from,
        uint64_t(std::max(0.0, std::round(left / FrameRate::frameDuration(m_frameRate).seconds()))));
    m_block.reset();
    if (m_codec)
        avcodec_flush_buffers(m_codec.get());
}

void Decoder::requestReverseSkip(double groupAt)
{
    if (std::isnan(groupAt))
        return;
    fellBehind();
    m_core->presentationGroup->gaveUp(m_core->nowNs());
    m_seenSkip = m_core->presentationGroup->requestSkip(groupAt);
}

void Decoder::followReverseSkip(double c, float rate)
{
    double target = 0;
    const uint64_t number = m_core->presentationGroup->skipRequest(m_seenSkip, &target);
    if (number == 0)
        return;
    m_seenSkip = number;
    const double shown = m_shown ? m_shown->t : std::numeric_limits<double>::infinity();
    if (!playback_pacing::followReverseSkip(target, shown, c, rate))
        return;
    m_reverseSkipFrom = std::isnan(m_reverseSkipFrom) ? target : std::min(m_reverseSkipFrom, target);
    giveUpQueued(target - 1e-6, std::numeric_limits<double>::infinity());
    if (m_block && m_block->from >= target - 1e-6)
        giveUpReverseBlock();
}

bool Decoder::enterReverseGroup(double keyT, double newestT, size_t packets)
{
    float rate = 0;
    bool held = false;
    const double c = clockSeconds(&rate, &held);
    if (held || rate >= 0 || m_pos.direction > 0)
        return true;
    const int64_t now = m_core->nowNs();
    const bool proposal =
        playback_pacing::playReverseGroup(newestT, c, rate, double(packets) * m_packetSeconds,
                                          m_core->presentationGroup->catchUpWallSeconds(now));
    // A group given up is not decoded, so the cost measured in a starved moment would give up
    // every group after it: it is trusted less with each group it gives up.
    if (!proposal) {
        m_packetSeconds *= 0.5;
        fellBehind();
    }
    return m_core->presentationGroup->decideGroup(keyT, proposal, now, rate,
                                                  PresentationGroup::passOf(c, rate, now));
}

void Decoder::drain()
{
    if (!m_codec)
        return;
    avcodec_send_packet(m_codec.get(), nullptr);
    receive(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), m_frames);
    avcodec_flush_buffers(m_codec.get());
}

void Decoder::receive(double from, double to, std::deque<Decoded> &out, size_t keep, size_t *received,
                      size_t keepFrom)
{
    const auto &range = m_core->layout->ranges()[size_t(std::max(0, m_rangeIndex))];
    const double rangeAt = range.at.seconds();
    const double rangeEnd = range.end().seconds();
    const double frameDur = FrameRate::frameDuration(m_frameRate).seconds();
    while (true) {
        FramePtr frame(av_frame_alloc());
        if (!frame || avcodec_receive_frame(m_codec.get(), frame.get()) < 0)
            return;
        const MediaTime time = timeInRange(range, frame->pts, frame->best_effort_timestamp);
        if (!time.isNumeric())
            continue;
        const double t = time.seconds();
        // A cut inside a frame's interval: the frame before the range's start is what shows
        // at its first instant.
        if (keep == 0 && t < rangeAt - 1e-9 && t >= from) {
            Decoded lead;
            lead.frame = std::move(frame);
            lead.t = rangeAt;
            lead.time = range.at;
            lead.end = rangeAt;
            m_lead = std::move(lead);
            continue;
        }
        if (m_lead && t >= rangeAt - 1e-9) {
            if (t > rangeAt + 1e-9) {
                m_lead->end = std::min(t, m_lead->t + frameDur);
                out.push_back(std::move(*m_lead));
            }
            m_lead.reset();
        }
        if (t < rangeAt - 1e-9 || t >= rangeEnd - 1e-9 || t < from - 1e-9 || t >= to - 1e-9)
            continue;
        if (keep == 0 && t >= m_givenUpFrom - 1e-6 && t < m_givenUpTo - 1e-6) {
            m_drops.giveUp(t);
            continue;
        }
        Decoded d;
        d.frame = std::move(frame);
        d.group = t >= m_groupAt - 1e-6 ? m_groupAt : m_previousGroupAt;
        d.t = t;
        d.time = time;
        d.end = std::min(t + frameDur, rangeEnd);
        out.push_back(std::move(d));
        if (keep && out.size() > keep)
            out.pop_front();
        if (keep && (!received || (*received)++ >= keepFrom))
            keepSmall(out.back());
    }
}

bool Decoder::reverseStep()
{
    Block &b = *m_block;
    if (!m_codec) {
        Decoded black;
        black.t = b.from;
        black.time = MediaTime::fromSeconds(b.from, 600000);
        black.end = b.to;
        m_frames.push_back(std::move(black));
        m_block.reset();
        return true;
    }
    if (m_landed && b.next % kReverseCheckPackets == 0 && reversePassTooLate(b)) {
        // Starved while a pass decodes, nothing of the group on screen meanwhile: the rest
        // of it goes, for every camera, before the clock leaves the cameras apart.
        const double group = b.from;
        requestReverseSkip(group);
        giveUpReverseFrom(group);
        return true;
    }
    if (b.next == 0 && b.keep == 0) {
        // A new pass: the whole rest of the group when it fits beside the frames still to
        // show, so it is decoded once, ahead of the clock.
        const size_t remaining = b.packets.size() > b.handed ? b.packets.size() - b.handed : 1;
        b.keep = playback_pacing::reversePassFrames(remaining, m_frames.size(), reverseHold(), kQueuedFrames,
                                                    kReversePassFrames);
        if (b.keep == 0)
            return false;
        // The decoder holds nothing between two passes.
        if (m_landed)
            fitThreads();
        if (!m_codec)
            return true;
        const size_t below = framesBelow(b);
        b.keepFrom = below > b.keep ? below - b.keep : 0;
        b.received = 0;
    }
    if (b.next < b.packets.size()) {
        const int64_t before = m_core->nowNs();
        runDecodeHook();
        ++m_core->decoded;
        if (sendPacket(b.packets[b.next].get()) >= 0)
            receive(b.from, b.upper, b.ring, b.keep, &b.received, b.keepFrom);
        ++b.next;
        // What a packet costs on this machine now: from the end of the one before, when the
        // thread went straight on to it, so the other cameras' turns and the waits for the
        // processor count as well. Only while playing: landing and waiting to start, every
        // camera decodes at once and the decoders start their threads, which says little of
        // what a group costs once the cameras play.
        const int64_t after = m_core->nowNs();
        float rate = 0;
        bool held = false;
        clockSeconds(&rate, &held);
        if (m_landed && rate < 0 && !held) {
            const double took = double(after - (m_lastPacketNs > 0 ? m_lastPacketNs : before)) / 1e9;
            m_packetSeconds = m_packetSeconds > 0 ? 0.8 * m_packetSeconds + 0.2 * took : took;
            m_lastPacketNs = after;
        } else {
            m_lastPacketNs = 0;
        }
        return true;
    }
    avcodec_send_packet(m_codec.get(), nullptr);
    receive(b.from, b.upper, b.ring, b.keep, &b.received, b.keepFrom);
    avcodec_flush_buffers(m_codec.get());
    // Frames the packets' times did not foretell are made small now.
    for (Decoded &d : b.ring)
        keepSmall(d);
    if (b.ring.empty()) {
        m_block.reset();
        return true;
    }
    const double lowest = b.ring.front().t;
    // A pass that kept fewer frames than it could kept every frame below its bound.
    const bool whole = b.ring.size() < b.keep;
    double end = b.upper;
    for (auto it = b.ring.rbegin(); it != b.ring.rend(); ++it) {
        it->end = std::min(it->end, end);
        it->group = b.from;
        end = it->t;
        m_frames.push_back(std::move(*it));
    }
    b.handed += b.ring.size();
    b.ring.clear();
    b.keep = 0;
    if (whole || lowest <= b.from + 1e-9) {
        m_block.reset();
    } else {
        b.upper = lowest;
        b.next = 0;
    }
    return true;
}

size_t Decoder::framesBelow(const Block &b) const
{
    const auto &range = m_core->layout->ranges()[size_t(std::max(0, m_rangeIndex))];
    const double rangeAt = range.at.seconds(), rangeEnd = range.end().seconds();
    size_t n = 0;
    for (const PacketPtr &p : b.packets) {
        const MediaTime time = timeInRange(range, p->pts, p->dts);
        if (!time.isNumeric())
            continue;
        const double t = time.seconds();
        n += t >= std::max(b.from, rangeAt) - 1e-9 && t < std::min(b.upper, rangeEnd) - 1e-9 ? 1 : 0;
    }
    return n;
}

MediaTime Decoder::timeInRange(const CompositionLayout::Range &range, int64_t stamp, int64_t fallback) const
{
    const int64_t pts = stamp != AV_NOPTS_VALUE ? stamp : fallback;
    return pts == AV_NOPTS_VALUE ? MediaTime::invalid() : range.compositionTime(m_timing, pts);
}

bool Decoder::reversePassTooLate(const Block &b)
{
    float rate = 0;
    bool held = false;
    const double c = clockSeconds(&rate, &held);
    if (held || rate >= 0 || m_pos.direction > 0)
        return false;
    return playback_pacing::abandonGroup(b.upper - FrameRate::frameDuration(m_frameRate).seconds(), c, rate);
}

} // namespace camera_player
