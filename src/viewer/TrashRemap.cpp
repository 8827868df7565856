/*
 * Maps times of an edit onto a source whose minute list lost whole minutes, or, in reinsertion
 * mode, got some of them back. The constructor lays the minutes end to end as slots, and each slot
 * carries the trashed seconds before it. forward maps start-like times and backward maps end-like
 * times, each through those slots. remap runs every segment, the In and Out points and every plate
 * keyframe of an EditState through forward or backward to build the new edit. The slots never
 * change after construction.
 */
#include "viewer/TrashRemap.h"

#include "viewer/SegmentEdits.h"

#include <algorithm>

// Example: minutes A 60 s, B 60 s trashed, C 30 s give slots A [0,60) with 0 before, B [60,120)
// with 0 before, and C [120,150) with 60 before; the source total is 150, the trashed total 60 and
// the new total 90.
TrashRemap::TrashRemap(const QSet<QString> &trashedKeys, const QStringList &minuteKeys,
                       const MinuteDurations &durations)
{
    double start = 0;
    double trashed = 0;
    for (const QString &key : minuteKeys) {
        const auto it = durations.find(key);
        const double d = it != durations.end() ? EditState::secondsOf(it->second) : 0.0;
        // trashedBefore is taken before this slot's own length is added, so a trashed minute does
        // not count itself.
        Slot slot{start, start + d, trashed, trashedKeys.contains(key)};
        m_slots.push_back(slot);
        start += d;
        if (slot.isTrashed)
            trashed += d;
    }
    m_sourceTotal = start;
    m_trashedTotal = trashed;
}

// The inserted keys play the trashed role, so the slots describe the longer event; m_inverse makes
// forward and backward read them from the shorter side.
TrashRemap TrashRemap::reinsertion(const QSet<QString> &insertedKeys, const QStringList &minuteKeys,
                                   const MinuteDurations &durations)
{
    TrashRemap remap(insertedKeys, minuteKeys, durations);
    remap.m_inverse = true;
    return remap;
}

// Half-open search over contiguous slots, so at most one slot matches. A negative time, a time at
// or past the source total, or a time in a zero-length slot gets nullptr.
const TrashRemap::Slot *TrashRemap::slotAt(double t) const
{
    for (const Slot &s : m_slots) {
        if (s.srcStart <= t && t < s.srcEnd)
            return &s;
    }
    return nullptr;
}

std::optional<double> TrashRemap::forward(double t) const
{
    // On the shorter event a kept slot covers [srcStart - trashedBefore, srcEnd - trashedBefore).
    // With the example, t = 70 falls in C and maps to 130. At t = 60, A's range excludes 60, so C
    // answers with 120.
    if (m_inverse) {
        // A start on the shorter event: the kept minute it lies in (a boundary starts the later one).
        for (const Slot &s : m_slots)
            if (!s.isTrashed && s.srcEnd > s.srcStart && s.srcStart - s.trashedBefore <= t &&
                t < s.srcEnd - s.trashedBefore)
                return t + s.trashedBefore;
        // A time before 0 stays where it is. A time past every kept minute moves by all the
        // inserted seconds, capped at the longer total.
        return t <= 0 ? t : std::min(t + m_trashedTotal, m_sourceTotal);
    }
    const Slot *held = slotAt(t);
    // Outside every minute: a negative time comes back unchanged (remap clamps it to 0), and a
    // later time is capped at the new total.
    if (!held)
        return std::min(t, newTotal());
    if (!held->isTrashed)
        return t - held->trashedBefore;
    // Example: t = 90 lies in trashed B, so the first kept slot from 120 on is C, and the answer
    // is 120 - 60 = 60.
    for (const Slot &s : m_slots) {
        if (!s.isTrashed && s.srcStart >= held->srcEnd)
            return s.srcStart - s.trashedBefore;
    }
    // No kept minute follows, so the time has no place and remap drops what it belongs to.
    return std::nullopt;
}

std::optional<double> TrashRemap::backward(double t) const
{
    // This mirrors forward with the range closed at the end: t = 60 falls in A's (0,60] and stays
    // 60, the end of the earlier minute.
    if (m_inverse) {
        // An end on the shorter event: the kept minute it closes (a boundary ends the earlier one).
        for (const Slot &s : m_slots)
            if (!s.isTrashed && s.srcEnd > s.srcStart && s.srcStart - s.trashedBefore < t &&
                t <= s.srcEnd - s.trashedBefore)
                return t + s.trashedBefore;
        return t <= 0 ? t : std::min(t + m_trashedTotal, m_sourceTotal);
    }
    const Slot *held = slotAt(t);
    if (!held)
        return std::min(t, newTotal());
    if (!held->isTrashed)
        return t - held->trashedBefore;
    // The scan runs from the back so it finds the last kept minute ending at or before the trashed
    // one. With the example, t = 90 gives A's end, 60.
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it) {
        if (!it->isTrashed && it->srcEnd <= held->srcStart)
            return it->srcEnd - it->trashedBefore;
    }
    return std::nullopt;
}

EditState TrashRemap::remap(const EditState &old, const QString &fallbackCamera) const
{
    EditState next;
    next.sourceDuration = EditState::fromSeconds(newTotal());
    for (const EditSegment &segment : old.segments) {
        const std::optional<double> start = forward(EditState::secondsOf(segment.startTime));
        if (!start)
            continue;
        EditSegment copy = segment;
        // forward can return a negative time for a negative input, so the start is clamped at 0.
        copy.startTime = EditState::fromSeconds(std::max(0.0, *start));
        if (segment.endTime) {
            const std::optional<double> end = backward(EditState::secondsOf(*segment.endTime));
            // A segment lying wholly inside trashed minutes collapses. For example, start 70 maps
            // forward to 60 and end 110 maps backward to 60, so it is dropped because it no longer
            // spans more than 0.01 s.
            if (!end || !(*start + 0.01 < *end))
                continue;
            copy.endTime = EditState::fromSeconds(*end);
        }
        // When the replay start cannot be mapped, the copy keeps the value it took from the
        // segment.
        if (segment.replaySourceStart) {
            if (const std::optional<double> r = forward(EditState::secondsOf(*segment.replaySourceStart)))
                copy.replaySourceStart = EditState::fromSeconds(std::max(0.0, *r));
        }
        next.segments.push_back(copy);
    }
    if (next.segments.empty())
        next.segments.push_back(SegmentEdits::openSegment(
            old.segments.empty() ? fallbackCamera : old.segments.front().cameraLabel));

    // Segments must be in next before this point, because next.timelineTime converts through the
    // new segment list.
    if (old.inPoint) {
        if (const auto in = forward(EditState::secondsOf(old.sourceTime(*old.inPoint))))
            next.inPoint = next.timelineTime(EditState::fromSeconds(std::max(0.0, *in)));
    }
    if (old.outPoint) {
        // Out uses backward so that it lands on the end of the previous kept minute rather than
        // the start of the next one.
        if (const auto out = backward(EditState::secondsOf(old.sourceTime(*old.outPoint))))
            next.outPoint = next.timelineTime(EditState::fromSeconds(*out));
    }
    for (const PlateTrack &track : old.plateTracks) {
        if (std::optional<PlateTrack> mapped = remapPlateTrack(track, old, next))
            next.plateTracks.push_back(std::move(*mapped));
    }
    return next;
}

// Keyframes map like starts. Several keyframes in one trashed minute all land on the next kept
// start, and those with no kept minute after them are dropped.
std::optional<PlateTrack> TrashRemap::remapPlateTrack(const PlateTrack &track, const EditState &old,
                                                      const EditState &next) const
{
    PlateTrack mapped = track;
    mapped.keyframes.clear();
    for (PlateKeyframe k : track.keyframes) {
        const std::optional<double> source = forward(EditState::secondsOf(old.sourceTime(k.time)));
        if (!source)
            continue;
        k.time = next.timelineTime(EditState::fromSeconds(std::max(0.0, *source)));
        mapped.keyframes.push_back(k);
    }
    // A track with no keyframe left is returned as nullopt, and remap leaves it out of the new
    // edit.
    if (mapped.keyframes.empty())
        return std::nullopt;
    return mapped;
}
