#pragma once

#include "highlights/Compilation.h"
#include "highlights/CompilationExportError.h"

#include <optional>

// The numbers of a reel file are outside input: a hand-edited or damaged "compilations.json" may
// hold any time, length, speed or count. The stored reel keeps them as they are (the file loads
// and saves unchanged); a build works on a copy held to what its events and a reel export can
// take, so no value read from the file sizes the work beyond the footage it names. Pure; any
// thread.
namespace reelclipbounds
{
constexpr double kLongestTransition = 60;  // seconds: transitions, intro and outro
constexpr float kFastestSpeed = 100;       // a camera piece's speed (the slowest is 0.01)
constexpr double kLongestReel = 24 * 3600; // seconds of reel time
constexpr size_t kMostClips = 1000;        // clips of one reel
constexpr size_t kMostCameraPieces = 1000; // camera segments of one clip

// The reel's own numbers held: intro and outro lengths within [0, kLongestTransition] (not a
// number: 0). Clips are left alone.
Compilation heldReel(const Compilation &reel);

// A clip held to its event of `eventLength` seconds (the event's minutes laid end to end): In,
// Out and the camera segments' source times within [0, eventLength] (an In that is not a number
// counts as 0, an Out as the event's end; a segment end that is not a number is dropped), speeds
// at most kFastestSpeed (the lower floor stays as the records define it), the transition length
// within [0, kLongestTransition] (not a number: 0), a start time that is not a finite number
// counts as unknown (0).
CompilationClip heldToEvent(const CompilationClip &clip, double eventLength);

// Why the reel cannot be built as it stands: too many clips, a clip with too many camera
// segments. None when it can.
std::optional<CompilationExportError> countRefusal(const Compilation &reel);
} // namespace reelclipbounds
