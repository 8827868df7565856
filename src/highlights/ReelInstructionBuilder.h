#pragma once

#include "highlights/CompilationClip.h"
#include "highlights/CompilationCompositionInstruction.h"
#include "highlights/ReelTimelineLayout.h"

#include <memory>
#include <optional>
#include <vector>

// A stretch of reel time played from one track (a clip's piece set aside on the third track).
struct ReelTrackSpan {
    double compStart = 0;
    double compEnd = 0;
    int32_t trackID = 0;
    friend bool operator==(const ReelTrackSpan &, const ReelTrackSpan &) = default;
};

// What the build gathered for one clip.
struct ReelClipMaterial {
    std::optional<LUTData> lut;
    std::shared_ptr<const ColorCube> cube;
    float lutIntensity = 1.0f;
    std::vector<PlateTrack> plates;
    std::shared_ptr<const std::vector<TelemetrySample>> telemetry;
    std::shared_ptr<CompilationMapEntriesBox> mapBox;
    std::vector<ReelTrackSpan> placements; // on the third track
};

// Settings shared by every instruction of one build.
struct ReelWideValues {
    SpeedUnit speedUnit;
    std::optional<TelemetrySymbols> symbols;
    bool mapFadeEdges = true;
    bool burnLogo = false;
    QImage logoImage;
    QString localeName = displaylocale::currentName();
    std::optional<QTimeZone> timeZone;
};

// Decides, for every moment of a reel, which track is shown and how: plain, dissolved with the
// neighbouring clip or dipped through a colour; each instruction carries the data of the clip
// it shows. Pure computation; the result is in reel-time order without gaps or overlaps (the
// layout keeps every body window non-negative).
//
// Bodies and the outro play the third track wherever the clip set a piece aside there; so do
// the intro and the transition windows (a dissolve or dip then reads the piece's track for the
// part of the window it covers), so a clip never shows footage of its own track that is not
// the footage the clip asked for.
namespace reelinstructions
{
InstructionList build(const std::vector<CompilationClip> &clips, const ReelTimelineLayout &layout,
                      const std::vector<ReelClipMaterial> &materials, const ReelWideValues &wide,
                      int32_t trackA, int32_t trackB);

// Cuts [from, to] into spans of `own` and of the placements (sorted by start, stable), leaving
// out pieces of 0.001 s or less.
std::vector<ReelTrackSpan> cutWindow(double from, double to, int32_t own,
                                     std::vector<ReelTrackSpan> placements);
} // namespace reelinstructions
