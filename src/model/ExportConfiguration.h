#pragma once

#include "model/AudioMixState.h"
#include "model/ExportCameras.h"
#include "model/LUTData.h"
#include "model/PlateTrack.h"
#include "model/SpeedUnit.h"
#include "model/TimestampFormat.h"
#include "platform/MediaTime.h"

#include <optional>
#include <vector>

// The options of one event export: range, burned-in overlays, blur, LUT, badge, units and
// formats. Plain value type: a copy carries everything and refers back to nothing, so it can
// travel to the export's worker unchanged.
//
// No invariant ties the fields together: inPoint may lie after outPoint, an overlay may be on
// for an event with nothing to draw for it, and the map options keep their values when burnMap
// is off. A default-constructed record asks for nothing to be drawn; its map options, format
// and unit are the export dialog's start values on a fresh system.
struct ExportConfiguration {
    std::optional<MediaTime> inPoint;  // start on the edited timeline; absent = timeline start
    std::optional<MediaTime> outPoint; // end on the edited timeline; absent = timeline end
    bool burnTelemetryBar = false;
    bool burnGMeter = false;
    bool burnZBounce = false;
    bool burnEnergyBar = false;
    bool burnMap = false;
    bool mapFadeEdges = true;
    double mapRefreshInterval = 0.5; // seconds between two map images of the burned-in map
    bool burnTimestamp = false;
    TimestampFormat timestampFormat = TimestampFormat::system;
    SpeedUnit speedUnit = SpeedUnit::auto_;
    bool blurLicensePlates = false;
    // Every plate track of the event in the viewer's order, also those outside the range and
    // also when blurLicensePlates is off.
    std::vector<PlateTrack> plateTracks;
    bool burnPromoBadge = false;
    bool burnHUD = false;
    std::optional<LUTData> activeLUT; // absent: the picture is not graded
    std::optional<AudioMixState> audioMix;
    // The edit's camera (the default) or a mosaic of several cameras.
    ExportCameras cameras;

    // Whether the frames must be decoded and drawn (otherwise the video can be copied as is):
    // a mosaic, any burn-in, blur or badge switch, or a LUT that can grade. A LUT too small to use
    // (LUTData::isUsable) counts as no LUT. The range, map options, format, unit, plate tracks
    // and audio mix play no part: blurring with no tracks still counts as drawing.
    bool requiresRendering() const;
};
