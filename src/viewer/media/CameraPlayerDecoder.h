#pragma once

// The decoding thread of one camera player: what it holds and how it lands, plays forwards and
// plays backwards. Private to the player (CameraPlayer.cpp starts it through runDecode).

#include "platform/media/FrameRate.h"
#include "platform/media/GradingSnapshot.h"
#include "platform/media/PlanarFramePool.h"
#include "viewer/media/CameraPlayerCore.h"
#include "viewer/media/DecoderFramePool.h"
#include "viewer/media/FrameScaler.h"
#include "viewer/media/PlaybackPacing.h"
#include "viewer/media/VideoSink.h"

#include <QThread>

extern "C" {
#include <libavutil/frame.h>
}

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace camera_player
{

// Decoded frames waiting to be shown forwards while landed and paused, and the fewest a camera
// playing forwards keeps before it decodes its next run (kBurstFrames).
constexpr size_t kQueuedFrames = 6;
// Backwards a group is decoded forwards from its key frame and shown newest first, so what a
// pass over it keeps is what it hands out; a pass that keeps fewer frames than the group has
// leaves the group to be decoded again for the frames below them (passes of 8 cost nearly three
// decodes a frame shown for groups of 36). A player may hold this much of decoded pictures
// backwards (its queue and the pass under way together): each group is decoded once, and the
// group below is decoded while the one above still shows, for the decodes of six cameras to
// run beside the pictures going up rather than between them. A kept frame is scaled at once to
// the size its sink shows (its planes, not yet a picture: the grading and the sink's size may
// still change before it goes up) into buffers of a pool, so a tile of six holds a fraction of
// the decoded size and the decoder's own pool stays at the few pictures it needs. 128 MiB is two
// groups of 36 frames kept at 1280x960; larger pictures keep fewer and decode some groups twice.
constexpr size_t kReverseHoldBytes = size_t(128) << 20;
constexpr size_t kReverseHoldFramesMax = 72;
constexpr size_t kReversePassFrames = 8; // the least a pass keeps
// Backwards, how many packets of a pass are decoded between looks at the clock.
constexpr size_t kReverseCheckPackets = 4;
// Playing forwards, a camera decodes this many frames back to back and then sleeps until its
// queue has run down to kQueuedFrames again. On a machine whose idle cores sleep, a decoder woken
// for each frame as it falls due runs on cold caches and costs about a third more per frame than
// one that decodes a run of frames; runs of this length cost what decoding alone does. Every
// frame's picture is made as it is decoded, while the frame is in the cache; those of a run
// beyond the next few keep their planes at the picture's size (for a new size or grading) in
// place of the decoded frame, so a run holds a fraction of the decoded size. A camera's run holds
// at most kBurstBytes of those (fewer frames for large pictures: 14 of a 640x480 tile's).
constexpr size_t kBurstFrames = 16;
constexpr size_t kBurstBytes = size_t(24) << 20;
// How many queued frames a playing camera offers to the others ahead of time: its pictures for
// about a tenth of a second at 36 fps, while it decodes the packets in between.
constexpr size_t kOfferedAhead = 4;

using ffmpeg::CodecPtr;

struct Decoded {
    FramePtr frame; // null for black
    double t = 0;   // composition seconds
    MediaTime time; // the same, exact
    double end = 0; // end of its display interval (estimate for frames)
    double group = -std::numeric_limits<double>::infinity(); // its group's key frame (forwards)
    QImage picture;                                          // scaled and graded for the sink once prepared
    QSize sourceSize;    // the decoded picture's size where `frame` was kept smaller; else empty
    uint64_t serial = 0; // the sink's number of its picture, given when it is offered
    bool black() const { return !frame; }
};

class Decoder
{
  public:
    explicit Decoder(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

    void run();

  private:
    // Positions ----------------------------------------------------------------------------
    // Takes up the position just read into m_pos; m_core->mutex is held.
    void resetForPosition();

    double clockSeconds(float *rate, bool *held);

    // How long the loop may sleep when it has nothing to do; -1: until woken.
    int waitMicros();

    // How many decoded frames may wait in the queue before the decoder stops for them: backwards
    // while playing, the groups below decoded ahead; landed and paused or waiting to start, a
    // few, leaving the processor to the cameras still landing. Waiting for the others' frames of
    // its instant does not stop it: the cameras wait for each other at nearly every frame, and a
    // group below started only in those moments between is started too late to go up in time.
    size_t queueLimit();
    // Whether to decode the next item now: below the queue's limit and, playing forwards, once
    // the queue has run down far enough for a whole run (kBurstFrames), until it is full again.
    bool wantsDecode();
    // Playing forwards with its frame up: the run it decodes at a time; otherwise 0.
    size_t burstFrames();
    // What one frame of a run holds (its picture and kept planes, or the decoded frame when it
    // is not shown smaller); 0 before the decoder knows its size.
    size_t runFrameBytes() const;

    // Backwards, how many decoded pictures of this camera's size the player may hold.
    size_t reverseHold() const;

    // The size a frame decoded at `source` is kept at (backwards, and forwards beyond the next
    // few): its sink's, unless that is no smaller.
    QSize keptSize(const QSize &source) const;

    // Puts a kept frame's picture into a pooled frame of the size it is kept at, and
    // lets the decoder's own buffer go. A frame that cannot be put there stays as it is.
    void keepSmall(Decoded &d);

    // Lands the pending position on its frame: the one whose interval holds the target, or
    // with tolerances the first one inside the window.
    bool land();

    void finishLanding(Decoded frame, const MediaTime &at);

    // Playing ------------------------------------------------------------------------------
    bool presentDue();

    // Puts the frame on this camera's sink, under the serial it was offered with; any camera of the
    // group may call it.
    std::function<void()> presenter(const Decoded &f);

    // The front frame went up (by this camera or another of its group).
    void shownFront(float rate, double c);

    // Another camera showed this one's offered frame with its own: it is on screen.
    bool takeShownByOther(float rate, double c);

    // Takes back the offer of the front frame before it is dropped; false when it is already on
    // screen.
    bool retractOffer();

    // Whether f was offered to the group already.
    bool offered(const Decoded &f) const;

    // Offers the first `count` queued frames to the group that are not offered yet, up to the
    // first fenced one, making their pictures; true when it made any.
    bool offerAhead(size_t count, const std::function<bool(const Decoded &)> &fenced);

    // Takes back every offer not yet put up, and takes those put up already as shown.
    void retractOffers();

    // Not landed yet: started already (with its position's direction, and not waiting at a
    // start gate), the camera holds the others back until it has its frame; else it holds
    // nobody back.
    void awaitLanding();
    // The same with m_core->mutex held.
    void awaitLandingLocked();

    void withdrawFromGroup();

    // When decoding falls behind the clock it catches up on the frames of the group it is in
    // (every frame decoded still goes up); whole groups are given up only at their key frames
    // (see enterGroup). Behind, or fast enough that a softer picture goes unseen: no deblocking.
    void adaptToLag(double lag, float rate, double);

    // Gives up the queued frames of [from, to): the front one only when no other camera has put
    // it up already.
    void giveUpQueued(double from, double to);

    // Backwards: gives up the group whose key frame is at groupAt and everything above it, queued
    // or still to be handed out; a group below it decoded ahead stays.
    void giveUpReverseFrom(double groupAt);

    // Backwards: gives up what the current group has yet to hand out.
    void giveUpReverseBlock();

    // Another camera gave up the group of pictures that starts at groupAt: this one gives up the
    // same group, so they go on together from the next key frame instead of holding each other
    // back in turn.
    void followGroupSkip(double c, float rate);

    // Backwards: the group whose key frame is at groupAt and everything above it is given up by
    // every camera of the clock, so all of them go on from the group below it together, however
    // far each had got with its own decoding.
    void requestReverseSkip(double groupAt);

    // Another camera gave up, backwards, the group whose key frame is at target and what lies
    // above it: this one gives up the same footage.
    void followReverseSkip(double c, float rate);

    // Gives up the group of pictures whose key frame is at groupAt, from the frame at `from` on.
    void giveUpGroup(double groupAt, double from);

    void reportEndIfReached(float rate, double c);

    void checkPrimed();

    // Picture ------------------------------------------------------------------------------
    static int64_t threadCpuNs();

    // Scales and grades the frame's picture for the sink, once. With keepSmall, a decoded frame
    // shown smaller than it is also leaves its planes at the picture's size in place of the
    // decoded frame, made in the same pass (see keepSmall).
    void prepare(Decoded &f, bool keepSmall = false);

    void show(Decoded &f, bool count);

    // Decoding -----------------------------------------------------------------------------
    bool decodeStep();

    void startRange(const DemuxItem &item);

    // Opens the decoder for m_parameters with `threads` threads; m_codec is null when it cannot.
    void openCodec(int threads);

    // The threads the decoder should run now (playback_pacing::decoderThreads).
    int wantedThreads();

    // Between two groups (the decoder drained or flushed): reopens the decoder with the threads the
    // player's rate asks for (playback_pacing::decoderThreads) when it runs others.
    void fitThreads();

    // The processor time one thread takes to decode a frame: measured while one thread decodes,
    // guessed from the picture's size before that.
    double frameCpuSeconds() const;

    // The camera fell behind the clock: its decoder runs several threads while it is behind at
    // this rate (playback_pacing::behindHoldWallSeconds).
    void fellBehind();

    // Hands the decoder a packet (null: drain), measuring what a frame costs one thread.
    int sendPacket(const AVPacket *packet);

    // Whether the group whose first picture (in the direction of play) is at firstT is played:
    // while playing, a group the clock has left too far behind is given up whole.
    bool enterGroup(double firstT);

    // Backwards: whether the group whose newest frame is at newestT is played, given that its
    // first pass decodes `packets` packets before that frame can go up.
    // Every camera of the clock plays or gives up the group alike: the first to come to it
    // decides.
    bool enterReverseGroup(double keyT, double newestT, size_t packets);

    void decodePacket(DemuxItem &item);

    // Whether the clock runs forwards, with this camera's position forwards.
    bool playingForward();

    void runDecodeHook();

    void drain();

    // Takes every frame the decoder has ready; keeps those inside the range and [from, to).
    // Backwards (keep > 0) the last `keep` of them: *received counts a pass's frames, and from
    // the keepFrom-th on they are kept small at once (those before it leave the ring unshown).
    void receive(double from, double to, std::deque<Decoded> &out, size_t keep = 0,
                 size_t *received = nullptr, size_t keepFrom = 0);

    // Backwards: decodes the block's GOP once per pass, keeping the last frames below the
    // pass's upper bound, then hands them over newest first.
    struct Block {
        std::vector<PacketPtr> packets;
        double from, to, upper;
        size_t next;
        std::deque<Decoded> ring;
        size_t keep = 0;                   // frames the pass under way keeps; 0 between passes
        size_t handed = 0;                 // frames handed out so far
        size_t received = 0, keepFrom = 0; // of the pass under way: see receive()
    };

    bool reverseStep();

    // How many frames of the block a pass hands the ring: those its packets' times put in the
    // range and below the pass's bound.
    size_t framesBelow(const Block &b) const;

    // The composition time in range of a picture stamped `stamp` or, without a stamp,
    // `fallback`; not numeric when neither gives one.
    MediaTime timeInRange(const CompositionLayout::Range &range, int64_t stamp, int64_t fallback) const;

    // Whether the newest frame the block has yet to hand out is so late that the rest goes.
    bool reversePassTooLate(const Block &b);

    std::shared_ptr<Core> m_core;
    Position m_pos;
    bool m_landed = false;
    bool m_inputEnded = false;
    bool m_gated = false; // a due frame waits for another camera
    // The last queued frame offered to the group (in the order of play, every one up to it is).
    double m_offered = std::numeric_limits<double>::quiet_NaN();
    uint64_t m_seenSkip = 0; // the newest skip request of the group this camera has followed
    std::deque<Decoded> m_frames;
    std::optional<Decoded> m_candidate;
    std::optional<Decoded> m_shown;
    std::optional<Block> m_block;
    std::optional<DemuxItem> m_stash; // an item of a newer position than m_pos
    std::optional<Decoded> m_lead;    // the last frame before the current range's start
    bool m_skippingGroup = false;     // the packets up to the next key frame are given up
    double m_groupAt = -std::numeric_limits<double>::infinity(); // the last key frame sent to the decoder
    double m_previousGroupAt = -std::numeric_limits<double>::infinity(); // the one before it
    double m_giveUpGroupAt = std::numeric_limits<double>::quiet_NaN();   // a group another camera gave up
    // Forwards, a stretch of a group given up after the decoder had moved on to the next: its
    // frames still inside the decoder (threads decoding ahead) go as they come out.
    double m_givenUpFrom = std::numeric_limits<double>::quiet_NaN();
    double m_givenUpTo = std::numeric_limits<double>::quiet_NaN();
    // Backwards: groups whose key frame lies at or above this were given up by another camera.
    double m_reverseSkipFrom = std::numeric_limits<double>::quiet_NaN();
    double m_reverseGroupAt =
        std::numeric_limits<double>::quiet_NaN(); // the key frame of the group handed out
    double m_packetSeconds = 0;          // backwards, wall seconds a packet of a pass takes (a running mean)
    int64_t m_lastPacketNs = 0;          // when the last packet of a pass was done; 0 after a wait
    playback_pacing::DropLedger m_drops; // frames given up, counted as the clock passes them

    // Declared before the decoder, which takes its pictures from it: it outlives every decoder.
    DecoderFramePool m_framePool;
    CodecPtr m_codec;
    int m_threads = 0;            // m_codec's threads
    double m_frameCpuSeconds = 0; // see frameCpuSeconds(); 0 until measured
    bool m_refilling = true;      // decoding a run forwards until the queue is full
    // Whether and when the camera last fell behind the clock, at m_behindRate; how often it fell
    // behind again on the one thread it went back to (see behindHoldWallSeconds).
    bool m_behind = false;
    int64_t m_behindNs = 0;
    float m_behindRate = 0;
    int m_relapses = 0;
    bool m_mayRelapse = false;   // back on one thread since it fell behind
    bool m_refitThreads = false; // a new position: the decoder takes the landing's threads first
    ParametersPtr m_parameters;
    CompositionLayout::StreamClock m_timing;
    double m_frameRate = 36;
    int m_rangeIndex = -1;

    // Room for the pictures offered ahead beside those on screen and in the paint.
    // Pictures of the queue (a run and the next few) and those the sink and its view still hold.
    FrameScaler m_scaler{int(kQueuedFrames + kBurstFrames) + 8, FrameScaler::Shrink::preview};
    PlanarFramePool m_kept; // planes kept at the picture's size: a run's further frames, and backwards
    QSize m_sourceSize;
    uint64_t m_serial = 0;
};

} // namespace camera_player
