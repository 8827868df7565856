/*
 * Produces bounded copies of a reel and its clips for a build, and checks the reel's clip and
 * camera-segment counts against fixed limits. heldReel and heldToEvent each return a copy with NaN
 * replaced by a fallback and the other values clamped, leaving the caller's values untouched.
 * countRefusal reports the first limit exceeded as a reelTooLarge error, with the clip's display
 * name when a clip is at fault.
 */
#include "highlights/ReelClipBounds.h"

#include <algorithm>
#include <cmath>

namespace reelclipbounds
{
namespace
{
// Within [0, length]; not a number: `fallback`.
double held(double seconds, double length, double fallback)
{
    if (std::isnan(seconds))
        return fallback;
    // Infinities clamp like other values: +inf becomes length and -inf becomes 0. With a length of
    // 0, every time becomes 0.
    return std::clamp(seconds, 0.0, length);
}

double heldTransition(double seconds)
{
    // A NaN transition counts as no transition. Example: 90 becomes 60 and -3 becomes 0.
    return std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kLongestTransition);
}
} // namespace

Compilation heldReel(const Compilation &reel)
{
    Compilation copy = reel;
    copy.introDuration = heldTransition(reel.introDuration);
    copy.outroDuration = heldTransition(reel.outroDuration);
    return copy;
}

CompilationClip heldToEvent(const CompilationClip &clip, double eventLength)
{
    // A non-finite or non-positive event length counts as 0, which collapses every time in the
    // clip to 0.
    const double length = std::isfinite(eventLength) && eventLength > 0 ? eventLength : 0.0;
    CompilationClip copy = clip;
    copy.inSeconds = held(clip.inSeconds, length, 0.0);
    copy.outSeconds = held(clip.outSeconds, length, length);
    if (copy.cameraSegments) {
        for (ClipCameraSegment &segment : *copy.cameraSegments) {
            segment.sourceStartSeconds = held(segment.sourceStartSeconds, length, 0.0);
            if (segment.sourceEndSeconds) {
                // A NaN end is removed rather than clamped, which leaves the segment without an
                // explicit end.
                if (std::isnan(*segment.sourceEndSeconds))
                    segment.sourceEndSeconds.reset();
                else
                    segment.sourceEndSeconds = held(*segment.sourceEndSeconds, length, length);
            }
            // Only the upper limit is applied here; low speeds are kept as given.
            if (segment.speed > kFastestSpeed)
                segment.speed = kFastestSpeed;
        }
    }
    copy.transitionDuration = heldTransition(clip.transitionDuration);
    if (!std::isfinite(copy.eventStartUnixTime))
        copy.eventStartUnixTime = 0;
    return copy;
}

std::optional<CompilationExportError> countRefusal(const Compilation &reel)
{
    // The clip count is checked first, so a reel over both limits reports the clip count.
    if (reel.clips.size() > kMostClips)
        return CompilationExportError{CompilationExportError::reelTooLarge,
                                      {},
                                      QStringLiteral("it has more than %1 clips").arg(kMostClips)};
    // Clips are checked in order, and the first one with too many segments is named in the error.
    for (const CompilationClip &clip : reel.clips)
        if (clip.cameraSegments && clip.cameraSegments->size() > kMostCameraPieces)
            return CompilationExportError{CompilationExportError::reelTooLarge, clip.displayName(),
                                          QStringLiteral("\"%1\" has more than %2 camera pieces")
                                              .arg(clip.displayName())
                                              .arg(kMostCameraPieces)};
    return std::nullopt;
}
} // namespace reelclipbounds
