#pragma once

#include "highlights/CompilationClip.h"
#include "model/LUTStoredState.h"
#include "viewer/EditState.h"

#include <QString>

#include <optional>
#include <vector>

// What the viewer shows at one moment, copied on the GUI thread: everything a reel clip is
// built from when an In-to-Out range is sent to a reel or a reel clip is saved back. Plain
// value; the builders below are pure and run on any thread.
struct ReelEditSnapshot {
    EditState edit; // segments, In/Out (timeline times), blur tracks, source duration
    QString activeCameraLabel = QStringLiteral("Front");
    // The live LUT panel: one entry per slot (empty slots stay empty), the active slot and the
    // intensity.
    std::vector<std::optional<LUTStoredState::Slot>> lutSlots;
    std::optional<int> activeLUTIndex;
    double lutIntensity = 1.0;
    bool lutBypassed = false;
    bool hasFSD = false;
    bool hasAutopilotTier = false;
    QString eventFolderPath; // standardized path of the event folder
    QString eventName;       // the event's display name now
    std::optional<double> eventStartUnixTime;
    // The viewer's overlay switches.
    bool showTelemetryBar = true;
    bool showGMeter = true;
    bool showZBounce = true;
    bool showEnergyBar = true;
    bool showTimestamp = true;
    bool showMap = true;
    bool showHUD = false;
};

namespace reelclipbuild
{
// The segments whose timeline spans overlap [in, out] strictly, whole, in timeline order.
std::vector<ClipCameraSegment> selectSegments(const EditState &edit, double in, double out);
// Segments are kept with two or more, or one that is a replay or not at speed 1.
bool keepsSegments(const std::vector<ClipCameraSegment> &selected);
// Tracks with a keyframe in [in − 0.5, out + 0.5]; all their keyframes moved by −in (timescale
// 600). Empty when none.
std::vector<PlateTrack> selectPlateTracks(const std::vector<PlateTrack> &tracks, double in, double out);
// The live LUT state when a LUT is active (index set, in range, slot filled); else none.
std::optional<LUTStoredState> lutStateForSend(const ReelEditSnapshot &snapshot);

// The text shown when a range cannot become a clip (Out not after In, or not a number); none
// when it can.
std::optional<QString> rangeRefusal(double inSeconds, double outSeconds);

// Why the viewer's In-to-Out range cannot be sent: rangeRefusal()'s text, or a text saying that
// the range lies wholly outside the event (before its start or past its end). None when it can.
std::optional<QString> sendRefusal(const ReelEditSnapshot &snapshot);

// The clip "Send to Highlights" makes from the viewer's In-to-Out range: a fresh id, cut and
// 0.5 s, the range in source seconds, the segments, tracks, LUT and switches of the moment.
// An unset In or Out counts as 0. In and Out are held to the event (0 to its source duration,
// when that is known), so a point before the start or past the end stores the event's start or
// end; check sendRefusal() first.
CompilationClip clipForSend(const ReelEditSnapshot &snapshot);

// "Save Back": `old` rebuilt from the viewer's current state. Keeps id, event path and name,
// transition, its duration and the map switch; an unset In or Out falls back to the clip's
// stored point; the LUT bypass drops the LUT. In and Out are held to the event as in
// clipForSend(). A range that is not strictly increasing, or lies outside the event, is refused
// (refusal set, no clip).
struct SaveBackResult {
    std::optional<CompilationClip> clip;
    std::optional<QString> refusal;
};
SaveBackResult clipForSaveBack(const ReelEditSnapshot &snapshot, const CompilationClip &old);
} // namespace reelclipbuild
