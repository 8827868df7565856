#pragma once

#include "highlights/ReelBurnInStage.h"
#include "model/LUTData.h"
#include "model/PlateTrack.h"
#include "platform/MediaTime.h"

#include <QColor>

#include <memory>
#include <optional>
#include <vector>

class ColorCube;

// One stretch of a reel's timeline and everything the compositor needs to draw its frames: which
// tracks make the picture and how they mix, the clip's LUT and plates, and the burn-in settings
// (telemetry, time mapping, overlays, map panels, logo). Made once per build on the GUI thread,
// then only read (from any number of compositing threads). Share as
// std::shared_ptr<const CompilationCompositionInstruction>.
struct CompilationCompositionInstruction {
    struct Mode {
        enum Kind { passthrough, crossDissolve, dipFadeOut, dipFadeIn };
        Kind kind = passthrough;
        int32_t track = 0;   // passthrough and dips: the track; dissolve: the outgoing one
        int32_t inTrack = 0; // dissolve: the incoming track
        QColor colour;       // dips only

        static Mode makePassthrough(int32_t track) { return {passthrough, track, 0, {}}; }
        static Mode makeCrossDissolve(int32_t out, int32_t in) { return {crossDissolve, out, in, {}}; }
        static Mode makeDipFadeOut(int32_t track, QColor c) { return {dipFadeOut, track, 0, c}; }
        static Mode makeDipFadeIn(int32_t track, QColor c) { return {dipFadeIn, track, 0, c}; }
        friend bool operator==(const Mode &, const Mode &) = default;
    };

    MediaTime start; // timescale 600
    MediaTime end;
    bool enablePostProcessing = true;
    bool containsTweening = true;
    std::vector<int32_t> requiredSourceSampleDataTrackIDs;
    int32_t passthroughTrackID = 0; // never passed through: every frame is composed
    Mode mode;
    std::optional<LUTData> lut;
    std::shared_ptr<const ColorCube> cube; // made from `lut` once per build; null without one
    float lutIntensity = 1.0f;
    std::vector<PlateTrack> plates;
    // Telemetry, time mapping (plateCompStart, speedFactor, sourceTimeOffset, timestampMap),
    // burn switches, symbols, speed unit, map box and fade switch, logo.
    ReelBurnInSettings burnIn;
    int clipIndex = 0; // the clip whose data the instruction carries
    // A dissolve's outgoing picture is graded and blurred with its own clip's LUT and plates
    // before the mix, so the outgoing clip never shows unblurred or with the wrong look.
    std::shared_ptr<const ColorCube> outgoingCube;
    float outgoingLutIntensity = 1.0f;
    std::vector<PlateTrack> outgoingPlates;
    double outgoingPlateCompStart = 0;
    double fadeOriginSeconds = 0;
    double fadeTotalDuration = 0;

    // Tracks whose frames each request needs: out and in for a dissolve, else the one track.
    std::vector<int32_t> requiredSourceTrackIDs() const;
    // Progress of the transition at composition time t: (t − origin) / total clamped to 0..1;
    // 0 when the total is not positive.
    float progress(double t) const;
    double startSeconds() const { return start.seconds(); }
    double endSeconds() const { return end.seconds(); }
    bool covers(double t) const { return t >= startSeconds() && t < endSeconds(); }
};

using InstructionList = std::vector<std::shared_ptr<const CompilationCompositionInstruction>>;
