#pragma once

#include "model/CameraSources.h"
#include "model/EditSegment.h"
#include "platform/MediaTime.h"
#include "telemetry/TelemetrySample.h"
#include "telemetry/TelemetryTrack.h"

#include <QImage>
#include <QSizeF>

#include <optional>
#include <vector>

// What an event export needs of the open event, copied on the GUI thread when it starts: the
// export never reads the live model afterwards.
struct EventExportInputs {
    QString folder;
    CameraSources cameraSources;
    std::vector<EditSegment> segments;
    MediaTime sourceDuration = MediaTime::zero();
    MediaTime timelineDuration = MediaTime::zero(); // the range end without an Out point
    // The viewer's telemetry as it holds it (shared, not copied): the export makes the samples
    // it draws from on its own thread (exportTelemetry), decoding the files it let go.
    TelemetryTrack telemetry;
    // The viewer's telemetry was still arriving: the export decodes what it needs of the files
    // not in yet, and looks through every file for an Autopilot tier.
    bool telemetryStillArriving = false;
    float cachedFrameRate = 0;
    QSizeF cachedVideoSize;
    bool hasAutopilotTier = false;
    QImage badgeImage; // null: no badge picture
    // Seconds of silence the viewer skips at the head of the music file; absent: the export
    // measures it from the file as the viewer does.
    std::optional<double> musicLeadIn;
};

// The telemetry the export burns in for the source seconds `from` to `to`: every sample of the
// front files that span them and a second either side (what the overlays and the map look up),
// as the viewer's whole telemetry gives them (smoothed across the files' edges), and whether any
// sample of the event has an Autopilot tier. Files the viewer's track does not hold are decoded
// a few at a time, so the memory is that of the range, not of the event. Blocks on the files;
// any thread (the export's own: never the GUI thread).
struct ExportTelemetry {
    std::vector<TelemetrySample> samples;
    bool anyAutopilot = false;
};
ExportTelemetry exportTelemetry(const EventExportInputs &inputs, double from, double to);
// The source seconds the edit timeline's `editFrom` to `editTo` show, first to last (over the
// segments they cross, with the mapping of EditSegment::sourceSeconds).
std::pair<double, double> exportSourceSpan(const std::vector<EditSegment> &segments,
                                           const MediaTime &sourceDuration, double editFrom, double editTo);
