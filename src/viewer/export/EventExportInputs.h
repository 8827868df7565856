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
    // The viewer's whole telemetry as it holds it (shared, not copied): the export makes the
    // samples it draws from on its own thread (exportTelemetry).
    TelemetryTrack telemetry;
    // The viewer's telemetry was still arriving: `telemetry` is empty and the export reads the
    // whole of it from the front files on its own thread.
    bool telemetryStillArriving = false;
    float cachedFrameRate = 0;
    QSizeF cachedVideoSize;
    bool hasAutopilotTier = false;
    QImage badgeImage; // null: no badge picture
    // Seconds of silence the viewer skips at the head of the music file; absent: the export
    // measures it from the file as the viewer does.
    std::optional<double> musicLeadIn;
};

// The telemetry the export burns in: the samples of the inputs' track, or the whole of it read
// from the event's front files when the viewer's was still arriving. Blocks on the files then;
// any thread (the export's own: the list is made there, never on the GUI thread).
std::vector<TelemetrySample> exportTelemetry(const EventExportInputs &inputs);
