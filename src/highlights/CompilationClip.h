#pragma once

#include "highlights/ClipCameraSegment.h"
#include "highlights/ClipTransition.h"
#include "model/LUTStoredState.h"
#include "model/PlateTrack.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// One In-to-Out range of one event in a highlight reel, with its camera plan, look and overlay
// switches. Identified by `id`; no value equality (clips are matched by id or by range). Times
// are seconds of the event's source time. Plain value.
struct CompilationClip {
    QUuid id;
    QString eventFolderPath; // the library's event key
    QString eventName;       // may be empty
    QString cameraLabel;     // the camera without segments; the first segment's otherwise
    double inSeconds = 0;
    double outSeconds = 0;
    ClipTransition transition = ClipTransition::cut; // into this clip; ignored on the first
    double transitionDuration = 0.5;                 // requested, before the layout limits it
    std::optional<LUTStoredState> lutState;          // kept in the file; rendering reads the event's
    std::optional<std::vector<PlateTrack>> plateTracks;
    std::optional<std::vector<ClipCameraSegment>> cameraSegments;
    bool burnTelemetryBar = false;
    bool burnGMeter = false;
    bool burnHUD = false;
    bool burnEnergyBar = false;
    bool burnZBounce = false;
    bool burnTimestamp = false;
    bool burnMap = false;
    bool hasFSD = false;
    bool hasAutopilotTier = false;
    double eventStartUnixTime = 0; // seconds since 1970; 0 when unknown

    // One source range the clip plays: a camera from srcStart to srcEnd (srcStart < srcEnd) at
    // a speed, replayed or not.
    struct Range {
        QString camera;
        double srcStart = 0;
        double srcEnd = 0;
        float speed = 1.0f;
        bool isReplay = false;
        double length() const { return srcEnd - srcStart; }
    };
    // The ranges in list order. Without segments: one range on `cameraLabel` from In to Out at
    // speed 1 (none when Out is not above In). A normal segment runs from max(start, In) to the
    // smallest of the next normal segment's start (Out when none follows), its own end and Out;
    // a replay segment from its start to its end (nothing without an end). Empty spans drop.
    std::vector<Range> activeRanges() const;

    // Seconds the clip lasts in the reel before transitions: the sum of range length / speed
    // (speed at least 0.01); max(0, Out − In) without segments.
    double outputDuration() const;
    // Source-length-weighted mean of the segment speeds; 1.0 without segments or ranges.
    double meanSpeed() const;
    // `eventName`, or the event folder's name when it is empty (a trailing "/" ignored).
    QString displayName() const;
    bool hasSegments() const { return cameraSegments && !cameraSegments->empty(); }
    // Any of the six gauge overlays (the map does not count).
    bool burnsGauges() const;
    // Any of the seven burn switches.
    bool burnsAnything() const { return burnsGauges() || burnMap; }
};
