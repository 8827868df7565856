/*
 * Works out a ripple delete from the In and Out points without changing the state. It first
 * refuses when any replay segment overlaps the range on the timeline. Otherwise it cuts the
 * segments at the source times of In and Out, then rebuilds the plate tracks, dropping keyframes
 * in the range and moving later ones back by its length.
 */
#include "viewer/RippleDelete.h"

const QString RippleDelete::overlapsReplayMessage =
    QStringLiteral("The selected range overlaps a replay segment. Remove the replay first, then try again.");
const QString RippleDelete::entireTimelineMessage = QStringLiteral("Cannot delete the entire timeline.");

RippleDelete::Outcome RippleDelete::compute(const EditState &state)
{
    Outcome out;
    // With either point missing, or In not before Out, the outcome stays nothing with empty lists.
    if (!state.inPoint || !state.outPoint || !(*state.inPoint < *state.outPoint))
        return out;
    const double in = EditState::secondsOf(*state.inPoint);
    const double outSec = EditState::secondsOf(*state.outPoint);

    double p = 0;
    for (const EditSegment &s : state.segments) {
        const double length = state.lengthOf(s);
        // p is the segment's timeline start. For example, a replay at timeline 5–8 s overlaps In
        // 7, Out 9, because 5 < 9 and 7 < 8.
        if (s.replaySourceStart && p < outSec && in < p + length) {
            out.kind = Outcome::Kind::refused;
            out.message = overlapsReplayMessage;
            return out;
        }
        p += length;
    }

    const MediaTime srcIn = state.sourceTime(*state.inPoint);
    const MediaTime srcOut = state.sourceTime(*state.outPoint);
    const double a = EditState::secondsOf(srcIn);
    const double b = EditState::secondsOf(srcOut);
    auto restFrom = [&](const EditSegment &s) {
        EditSegment rest = s;
        rest.id = QUuid::createUuid();
        rest.startTime = srcOut;
        return rest;
    };
    // Cuts are made in source time. A segment wholly outside [a, b) is kept. One overlapping only
    // the start is trimmed to a. One spanning the range becomes a head plus a rest with a new
    // identifier. One overlapping only the end restarts at b. One wholly inside is dropped.
    for (const EditSegment &s : state.segments) {
        const double start = EditState::secondsOf(s.startTime);
        const double end = state.endSeconds(s);
        if (end <= a || b <= start) {
            out.segments.push_back(s);
        } else if (start < a && end <= b) {
            EditSegment head = s;
            head.endTime = srcIn;
            out.segments.push_back(head);
        } else if (start < a) {
            EditSegment head = s;
            head.endTime = srcIn;
            out.segments.push_back(head);
            out.segments.push_back(restFrom(s));
        } else if (end > b) {
            out.segments.push_back(restFrom(s));
        }
    }
    if (out.segments.empty()) {
        out.kind = Outcome::Kind::refused;
        out.message = entireTimelineMessage;
        out.segments.clear();
        return out;
    }

    const double removed = outSec - in;
    for (const PlateTrack &track : state.plateTracks) {
        PlateTrack moved = track;
        moved.keyframes.clear();
        // Keyframes exactly on In or Out are dropped. For example, with In 10 and Out 14, a
        // keyframe at 20 s moves to 16 s.
        for (const PlateKeyframe &k : track.keyframes) {
            const double t = EditState::secondsOf(k.time);
            if (t < in) {
                moved.keyframes.push_back(k);
            } else if (t > outSec) {
                PlateKeyframe shifted = k;
                shifted.time = EditState::fromSeconds(t - removed);
                moved.keyframes.push_back(shifted);
            }
        }
        if (!moved.keyframes.empty())
            out.plateTracks.push_back(std::move(moved));
    }
    out.kind = Outcome::Kind::done;
    return out;
}
