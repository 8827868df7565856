/*
 * Queries over the placed pieces, each a linear scan. Ends take the largest piece end, or 0 with
 * no pieces, and lookups return the first match.
 */
#include "highlights/ReelComposition.h"

#include <algorithm>

double ReelComposition::Track::end() const
{
    double end = 0;
    for (const ReelTrackPiece &piece : pieces)
        end = std::max(end, piece.compEnd());
    return end;
}

const ReelTrackPiece *ReelComposition::Track::pieceAt(double t) const
{
    for (const ReelTrackPiece &piece : pieces)
        if (t >= piece.compStart - 1e-9 && t < piece.compEnd())
            return &piece;
    return nullptr;
}

const ReelComposition::Track *ReelComposition::track(int32_t id) const
{
    for (const Track &track : tracks)
        if (track.trackID == id)
            return &track;
    return nullptr;
}

double ReelComposition::duration() const
{
    double end = 0;
    for (const Track &track : tracks)
        end = std::max(end, track.end());
    return end;
}
