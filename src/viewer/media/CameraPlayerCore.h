#pragma once

// The shared state and the two worker threads behind one CameraPlayer. Private to the player.

#include "platform/media/CompositionLayout.h"
#include "platform/media/FFmpegPtr.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct GradingSnapshot;

namespace camera_player
{

using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;
using ParametersPtr = std::shared_ptr<AVCodecParameters>;

// One unit of the demuxer's output, tagged with the generation of the position it belongs to.
struct DemuxItem {
    enum class Kind {
        rangeStart, // a file range begins: decoder parameters follow
        packet,     // one packet of the current range (forward)
        block,      // backwards: the packets of one GOP from its key frame, for [from, to)
        gap,        // nothing to show for [from, to) (empty range, unreadable file)
        end,        // nothing more in this direction
    };
    Kind kind = Kind::end;
    uint64_t generation = 0;
    int rangeIndex = -1;
    ParametersPtr parameters;
    CompositionLayout::StreamClock timing;
    double frameRate = 36;
    PacketPtr packet;
    std::vector<PacketPtr> packets;
    double from = 0, to = 0;
};

// A position the threads move to: a seek of the caller, or the player's own repositioning when
// the direction changes.
struct Position {
    uint64_t generation = 0;
    MediaTime target = MediaTime::zero();
    double targetSeconds = 0;
    double toleranceBefore = 0; // seconds; infinity allowed
    double toleranceAfter = 0;
    int direction = 1; // +1 forward, -1 backwards
};

// Bounded queue between the threads. Capacity in packets.
class DemuxQueue
{
  public:
    static constexpr size_t kCapacityPackets = 160;
    // A full queue's writer is woken once the queue has emptied to this, so it reads packets in
    // runs rather than waking for every packet taken.
    static constexpr size_t kRefillPackets = kCapacityPackets / 2;

    // Blocks while full; gives up (false) when shouldStop() turns true. Whoever turns it true
    // calls wakeAll() afterwards. Each wait that ends counts in *wakeups. *wasEmpty (when given)
    // tells whether the item is the only one queued now: the reader may be waiting for it.
    bool push(DemuxItem item, const std::function<bool()> &shouldStop, std::atomic<uint64_t> *wakeups,
              bool *wasEmpty = nullptr);
    // Non-blocking.
    bool tryPop(DemuxItem &item);
    void clear();
    void wakeAll();

  private:
    std::mutex m_mutex; // guards m_items and m_packets
    std::condition_variable m_space;
    std::deque<DemuxItem> m_items;
    size_t m_packets = 0;
};

// The state both threads and the GUI side share. Every field under m_mutex unless atomic.
//
// The threads own (share) everything they touch: a player that goes away tells them to quit and
// returns at once, and they finish their step on their own after it.
struct Core {
    std::shared_ptr<const CompositionLayout> layout;
    std::shared_ptr<const MasterClock::TimeSource> time; // the master clock's time
    std::shared_ptr<VideoSink::Feed> sink;               // the player's sink, as the decoder feeds it

    std::mutex mutex;
    std::condition_variable wake; // demux and decode threads wait on it for work
    bool quit = false;
    uint64_t demuxSerial = 0; // counts the demuxer's items, so the decoder never sleeps past one

    // Waits of either thread that ended (woken or timed out): paused, nothing wakes them.
    std::atomic<uint64_t> wakeups{0};
    // Runs on the decode thread before each packet is decoded (tests hold or slow a decoder).
    std::function<void()> decodeHook; // guarded by mutex
    std::atomic<bool> hasDecodeHook{false};
    // Runs on the decode thread while a frame's picture is made, its grading taken (tests hold a
    // decoder mid-frame).
    std::function<void()> pictureHook; // guarded by mutex
    std::atomic<bool> hasPictureHook{false};

    // Position (m_mutex)
    Position position;
    bool demuxRepositioned = false;  // demux thread has yet to act on position
    bool decodeRepositioned = false; // decode thread has yet to act on position
    uint64_t landedGeneration = 0;   // the last position whose frame is shown

    // Clock (m_mutex)
    float rate = 0;
    MediaTime anchorTime = MediaTime::zero();
    int64_t anchorNs = 0;
    bool held = false; // time stands at anchorTime until a start gate releases it
    std::shared_ptr<MasterClock::StartGate> gate;
    int gateTicket = -1;
    double durationSeconds = 0;
    bool endReported = false;

    // Picture (m_mutex)
    // The grading the decoder applies: published by the GUI side for every change of the
    // player's FrameFilter, which itself stays with the GUI thread.
    std::shared_ptr<const GradingSnapshot> grading;
    bool rerender = false;
    uint64_t primeGeneration = 0; // a preroll waits for the frames of this generation
    bool primeRequested = false;

    DemuxQueue queue;

    // This player's place among the players of its clock (set before the threads start).
    std::shared_ptr<PresentationGroup> presentationGroup;
    std::shared_ptr<PresentationGroup::Member> presentation;

    // Frames outside [low, high) seconds are not shown while playing (set by the GUI side).
    std::atomic<double> presentLow{-std::numeric_limits<double>::infinity()};
    std::atomic<double> presentHigh{std::numeric_limits<double>::infinity()};

    std::atomic<uint64_t> presented{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> decoded{0};        // packets handed to the decoder
    std::atomic<int64_t> pictureNs{0}; // thread CPU spent shrinking, converting and grading pictures
    std::atomic<uint64_t> pictureBuffers{0}; // picture buffers the decoder's pool has made

    // Callbacks into the GUI side (posted there by the player).
    std::function<void(uint64_t generation, MediaTime landed)> onLanded;
    std::function<void()> onPrimed;
    std::function<void()> onEnd;
    std::function<void(bool ok, QString error)> onStatus;

    int64_t nowNs() const { return time->nowNs(); }
    // Tells both threads to end. Any thread.
    void stop();
    // The clock's position now (m_mutex held).
    MediaTime clockTimeLocked(int64_t nowNs) const;
    double clockSecondsLocked(int64_t nowNs) const;
    MediaTime clampLocked(const MediaTime &t) const;
};

void runDemux(std::shared_ptr<Core> core);
void runDecode(std::shared_ptr<Core> core);

} // namespace camera_player
