#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// The decisions that keep the cameras of one clock in step while they play, as plain functions of
// times and rates, so the players' threads only carry them out.
//
// Times are composition seconds; a rate is signed (negative: backwards). A frame is late by how
// far the clock has passed it in the direction of play. The pictures may trail the clock by a
// short moment of wall time without giving anything up: decoding that is faster than the rate
// catches up, so a machine that can decode the rate never drops a frame for a moment without
// processor time (see catchUpWallSeconds). Past that moment a player gives up whole groups of
// pictures (key frame to key frame), never single frames inside a group, and every camera gives
// up the same groups: what is shown is whole groups in step.
namespace playback_pacing
{

// How long (wall seconds) the pictures may trail the clock before groups are given up, once the
// cameras have given up a group lately: the rate is beyond the machine for now, and giving up
// whole groups keeps the pictures close to the clock.
constexpr double kCatchUpWallSeconds = 0.4;
// How long while nothing has been given up for kOutOfReachWallSeconds: a machine that decodes the
// rate but whose other programs left it without processor time for a moment (a camera stalled for
// a few hundred milliseconds) catches up instead of giving up a group.
constexpr double kStallWallSeconds = 1.0;
constexpr double kOutOfReachWallSeconds = 3.0;

// The catch-up moment (wall seconds) when the last group any camera gave up was wallSinceGivenUp
// seconds ago (infinite: none).
double catchUpWallSeconds(double wallSinceGivenUp);

// How far (composition seconds) a frame at t is behind the clock at clockSeconds when playing
// at rate: positive when late, negative when still ahead.
double lateness(double t, double clockSeconds, float rate);

// Whether a group of pictures is still played, or given up whole. firstT is the time of the
// group's first picture in the direction of play (its key frame forwards, its newest frame
// backwards). A group whose first picture is late by more than the catch-up moment (catchUpWall,
// wall seconds) is given up.
bool playGroup(double firstT, double clockSeconds, float rate, double catchUpWall = kCatchUpWallSeconds);

// Backwards a group is decoded from its key frame before its newest picture (newestT, the first
// it shows) can go up: whether it is played, when that first pass takes passWallSeconds. A group
// that would be too late by then is given up before any of it is decoded, so the decoding goes
// to a group further on that can still be shown in time.
bool playReverseGroup(double newestT, double clockSeconds, float rate, double passWallSeconds,
                      double catchUpWall = kCatchUpWallSeconds);

// Backwards a group of pictures is decoded forwards from its key frame and shown newest first, so
// the frames a pass keeps are all a pass hands out. How many decoded frames the next pass over a
// group keeps, when `remaining` frames of the group are left to hand out, `queued` decoded frames
// wait to be shown and a player holds at most `hold`: the whole rest of the group as soon as it
// fits beside the queue (each of its frames decoded once, while the group above still shows);
// only when the queue runs short (under lowWater) and the group still does not fit, as many as
// fit and at least minKeep (the group is decoded again from its key frame for the frames below
// them). 0: not yet, the pass waits for room.
size_t reversePassFrames(size_t remaining, size_t queued, size_t hold, size_t lowWater, size_t minKeep);

// How long (wall seconds) the pictures may trail the clock inside a group before its rest is
// given up: only a machine starved of processor time for that long gets there (longer than any
// catch-up moment, so a group entered is not given up half way for a stall the moment allows).
constexpr double kAbandonWallSeconds = 1.6;

// Whether the rest of a group, from its due picture at t on, is given up: t is late by more
// than kAbandonWallSeconds.
bool abandonGroup(double t, double clockSeconds, float rate);

// Backwards, another camera gave up the group whose key frame is at target and all footage above
// it. Whether a camera whose newest picture on screen is at shownT follows: it has not gone
// below that group yet, and the request is about footage near the clock at clockSeconds (not
// one left over from before a seek).
bool followReverseSkip(double target, double shownT, double clockSeconds, float rate);

// Whether the front frame of a camera's queue is dropped in favour of the next one, which is
// also due. Playing, a frame inside a group is dropped only to come level with another camera
// that has shown (or offers) the next one already; nothing is dropped just for being late.
// Paused, the picture catches up to the paused time at once. nextReachedByOther: another camera
// of the clock has reached the time of the next frame.
bool dropFront(bool paused, bool nextReachedByOther);

// Whether a camera decodes its next item now, with `queued` frames waiting and room for `limit`.
// With a run of `burst` frames (playing forwards), a camera whose queue was full (*refilling
// false) waits until the queue has run down to `limit - burst` and then decodes until it is full
// again (*refilling true meanwhile): on a machine whose idle cores sleep, a decoder woken for
// each frame as it falls due runs on cold caches and costs about a third more per frame than one
// that decodes a run of frames back to back. burst 0: it decodes whenever the queue has room.
bool decodeNow(size_t queued, size_t limit, size_t burst, bool *refilling);

// How many frames a camera's run decodes when each holds frameBytes: as many as `budget` holds,
// at most `most`; none (no runs) where fewer than two fit. frameBytes 0 (not known yet): `most`.
size_t runFrames(size_t frameBytes, size_t budget, size_t most);

// How many threads a camera's decoder runs. FFmpeg's frame threads cost about half as much again
// per frame as one thread decoding alone (each frame's context is copied to the next thread, and
// the threads wait on each other's rows), so a camera that plays a rate one thread decodes with
// room to spare decodes with one, as a plain decode does. Several while it lands (a seek is shown
// sooner), for a rate that would ask one thread for more than kOneThreadShare of a core at
// frameCpuSeconds a frame, and while it is behind the clock at this rate (see behindHoldWallSeconds).
constexpr int kManyDecoderThreads = 3;
constexpr double kOneThreadShare = 0.25;
int decoderThreads(bool playing, float rate, double fps, double frameCpuSeconds, bool fellBehind);

// How long (wall seconds) after it last trailed the clock a camera still counts as behind and
// decodes with several threads. A moment without processor time (a busy machine, the start of
// play) does not keep it off one thread for the rest of the rate; one that falls behind again
// each time it goes back to one thread (`relapses` times at this rate) stays with several for
// longer each time, up to kBehindHoldMaxWallSeconds.
constexpr double kBehindHoldWallSeconds = 2.0;
constexpr double kBehindHoldMaxWallSeconds = 32.0;
double behindHoldWallSeconds(int relapses);

// The fraction of the machine's decode capacity (frames a second, all streams together) that
// playing `streams` streams of `fps` at rate needs: above 1 the rate cannot be reached.
double capacityFraction(float rate, double fps, int streams, double capacityFramesPerSecond);

// Counts the frames a player gave up, against the clock: a frame given up counts once the clock
// has passed its time, so frames given up ahead of the clock (a jump to the next group) that a
// seek then makes moot are never counted, and the count never exceeds the frames of the footage
// the clock went over. Not thread-safe: one owner (the decode thread).
class DropLedger
{
  public:
    // A new position played in direction (+1 forward, -1 backwards): what the clock has not
    // reached is forgotten.
    void reset(int direction);
    // `count` frames at time t were given up.
    void giveUp(double t, uint64_t count = 1);
    // The clock is at clockSeconds: returns how many given-up frames it has passed since the
    // last call (each counted once).
    uint64_t settle(double clockSeconds);
    // Given up and not yet passed by the clock.
    uint64_t pending() const;

  private:
    struct Entry {
        double t;
        uint64_t count;
    };
    int m_direction = 1;
    std::deque<Entry> m_entries;
};

} // namespace playback_pacing
