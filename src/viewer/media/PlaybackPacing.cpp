/*
 * Turns times, rates and queue counts into pacing decisions. lateness measures how far the clock
 * has passed a frame in the direction of play; playGroup, playReverseGroup and abandonGroup weigh
 * it against wall-time allowances scaled by |rate|. reversePassFrames, decodeNow and runFrames
 * size decoding work against queue room and a byte budget. DropLedger holds given-up frames until
 * settle sees the clock pass their times.
 */
#include "viewer/media/PlaybackPacing.h"

#include <algorithm>
#include <cmath>

namespace playback_pacing
{

double lateness(double t, double clockSeconds, float rate)
{
    // Backwards the clock runs down: t 5, clock 4.8, rate -1 gives 0.2 late.
    return rate < 0 ? t - clockSeconds : clockSeconds - t;
}

double catchUpWallSeconds(double wallSinceGivenUp)
{
    return wallSinceGivenUp < kOutOfReachWallSeconds ? kCatchUpWallSeconds : kStallWallSeconds;
}

bool playGroup(double firstT, double clockSeconds, float rate, double catchUpWall)
{
    if (rate == 0)
        return true;
    // Wall allowance times |rate| gives composition seconds: 0.4 at rate 2 lets the key frame
    // trail by 0.8.
    return lateness(firstT, clockSeconds, rate) <= catchUpWall * std::abs(double(rate)) + 1e-9;
}

bool playReverseGroup(double newestT, double clockSeconds, float rate, double passWallSeconds,
                      double catchUpWall)
{
    if (rate >= 0)
        return true;
    // The clock as it will stand once the pass is done (a negative rate lowers it); a negative
    // pass time counts as 0.
    const double ready = clockSeconds + double(rate) * std::max(0.0, passWallSeconds);
    return playGroup(newestT, ready, rate, catchUpWall);
}

size_t reversePassFrames(size_t remaining, size_t queued, size_t hold, size_t lowWater, size_t minKeep)
{
    remaining = std::max<size_t>(remaining, 1);
    const size_t room = hold > queued ? hold - queued : 0;
    if (remaining <= room)
        return remaining;
    if (queued >= lowWater)
        return 0;
    // Example: remaining 10, queued 3, hold 8, lowWater 4, minKeep 2 gives room 5, queued under
    // lowWater, so 5 frames.
    return std::min(remaining, std::max({minKeep, room, size_t(1)}));
}

bool abandonGroup(double t, double clockSeconds, float rate)
{
    if (rate == 0)
        return false;
    return lateness(t, clockSeconds, rate) > kAbandonWallSeconds * std::abs(double(rate)) + 1e-9;
}

bool followReverseSkip(double target, double shownT, double clockSeconds, float rate)
{
    if (rate >= 0 || !std::isfinite(target))
        return false;
    const double eps = 1e-6;
    return shownT >= target - eps && target >= clockSeconds - 5 * std::max(1.0, std::abs(double(rate)));
}

bool dropFront(bool paused, bool nextReachedByOther)
{
    return paused || nextReachedByOther;
}

int decoderThreads(bool playing, float rate, double fps, double frameCpuSeconds, bool fellBehind)
{
    // The negated comparison also sends a NaN frame cost to several threads.
    if (!playing || rate == 0 || fellBehind || !(frameCpuSeconds > 0))
        return kManyDecoderThreads;
    const double share = std::abs(double(rate)) * fps * frameCpuSeconds;
    // Example: rate 1, 36 fps, 0.005 s a frame gives a share of 0.18, so one thread.
    return share <= kOneThreadShare ? 1 : kManyDecoderThreads;
}

double behindHoldWallSeconds(int relapses)
{
    // Doubles for each relapse (2, 4, 8, 16 s), capped at 32 from four relapses on; negative
    // counts give 2 s.
    const double hold = kBehindHoldWallSeconds * std::exp2(std::clamp(relapses, 0, 16));
    return std::min(hold, kBehindHoldMaxWallSeconds);
}

double capacityFraction(float rate, double fps, int streams, double capacityFramesPerSecond)
{
    const double needed = std::abs(double(rate)) * fps * std::max(0, streams);
    if (needed == 0)
        return 0;
    // Zero, negative or NaN capacity with any need gives infinity.
    if (!(capacityFramesPerSecond > 0))
        return INFINITY;
    return needed / capacityFramesPerSecond;
}

void DropLedger::reset(int direction)
{
    m_direction = direction < 0 ? -1 : 1;
    m_entries.clear();
}

void DropLedger::giveUp(double t, uint64_t count)
{
    if (count == 0 || !std::isfinite(t))
        return;
    // Only a repeat of the newest entry's time merges.
    if (!m_entries.empty() && m_entries.back().t == t) {
        m_entries.back().count += count;
        return;
    }
    m_entries.push_back({t, count});
}

uint64_t DropLedger::settle(double clockSeconds)
{
    uint64_t passed = 0;
    const double eps = 1e-9;
    auto reached = [&](const Entry &e) {
        // eps counts an entry exactly at the clock as passed in either direction.
        return m_direction > 0 ? e.t <= clockSeconds + eps : e.t >= clockSeconds - eps;
    };
    auto keep = std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) {
        if (!reached(e))
            return false;
        passed += e.count;
        return true;
    });
    m_entries.erase(keep, m_entries.end());
    return passed;
}

uint64_t DropLedger::pending() const
{
    uint64_t n = 0;
    for (const Entry &e : m_entries)
        n += e.count;
    return n;
}

bool decodeNow(size_t queued, size_t limit, size_t burst, bool *refilling)
{
    if (queued >= limit) {
        *refilling = false;
        return false;
    }
    // Example: limit 8, burst 4: a full queue waits while 5 to 7 are queued, then decodes from 4
    // until it is full again.
    if (!*refilling && queued + burst > limit)
        return false;
    *refilling = true;
    return true;
}

size_t runFrames(size_t frameBytes, size_t budget, size_t most)
{
    if (frameBytes == 0)
        return most;
    const size_t fit = std::min(most, budget / frameBytes);
    // budget 3000 with 2000-byte frames fits one, so no run.
    return fit >= 2 ? fit : 0;
}

} // namespace playback_pacing
