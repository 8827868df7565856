#pragma once

#include "model/EditSegment.h"
#include "model/ExportConfiguration.h"
#include "model/SpeedUnit.h"
#include "model/TimestampFormat.h"
#include "platform/MediaTime.h"
#include "telemetry/overlay/MapEntry.h"
#include "telemetry/overlay/OverlaySymbols.h"
#include "telemetry/overlay/TelemetryEntry.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class RouteAddressLookup;
class TimestampFormatter;

// What an event export burns in, fixed for the whole export: the telemetry, the edit's time
// mapping, the element switches of its configuration and the prepared map snapshots and badge.
struct ExportOverlayInputs {
    std::vector<TelemetryEntry> telemetryEntries; // ascending source time
    MediaTime rangeStart = MediaTime::zero();     // edit-timeline time of output time zero
    std::vector<EditSegment> segments;
    MediaTime sourceDuration = MediaTime::zero();
    SpeedUnit speedUnit = SpeedUnit::auto_;
    bool hasAutopilotTier = false;
    bool burnTelemetryBar = false;
    bool burnHUD = false;
    bool burnGMeter = false;
    bool burnZBounce = false;
    bool burnEnergyBar = false;
    std::vector<MapEntry> mapEntries; // ascending output time; empty without a burned-in map
    // When set, the entries' addresses are still being looked up: entry i shows route 0's step i,
    // and drawing it waits until that step is settled (the entries' own addresses are not used).
    std::shared_ptr<const RouteAddressLookup> mapAddresses;
    bool mapFadeEdges = true;
    bool burnTimestamp = false;
    std::optional<double> eventStart; // seconds since 1970 of the event's start
    TimestampFormat timestampFormat = TimestampFormat::system;
    bool burnPromoBadge = false;
    QImage badgeImage; // null when the badge picture could not be read

    // The switches, unit, format and range start of `config`; the telemetry, segments, map
    // entries, event start and badge are the caller's to fill.
    static ExportOverlayInputs fromConfiguration(const ExportConfiguration &config);
    // The address the map entry `choice` shows (waiting for mapAddresses when set).
    std::optional<QString> mapAddress(const MapEntry::Choice &choice) const;
};

// Smoothed lateral, longitudinal and vertical acceleration in g, owned by the encode loop: 0 at
// the start of an export and eased 0.15 of the way toward each new sample's values per frame.
struct SmoothedG {
    double gx = 0;
    double gy = 0;
    double z = 0;

    // One easing step toward the sample. A raw value that is not finite leaves its smoothed
    // value as it was, so one bad sample cannot poison the rest of the export.
    void update(const TelemetrySample &sample);
};

// Burns the telemetry overlays, map panel, timestamp and badge into the frames of one event
// export. Make one per export (it keeps the date formatter and the rendered symbols) and call
// `drawExportOverlays` for every rendered frame in presentation order.
//
// Not thread-safe; use it from the export's worker only. Never fails: an element that cannot
// be drawn is left out of the frame.
class ExportOverlayRenderer
{
  public:
    // `localeName`/`timeZoneId` as for TimestampFormatter (the us format always uses "en_US").
    explicit ExportOverlayRenderer(ExportOverlayInputs inputs, OverlaySymbols symbols = OverlaySymbols(),
                                   const QString &localeName = QString(), const QByteArray &timeZoneId = {});
    ~ExportOverlayRenderer();
    ExportOverlayRenderer(const ExportOverlayRenderer &) = delete;
    ExportOverlayRenderer &operator=(const ExportOverlayRenderer &) = delete;

    const ExportOverlayInputs &inputs() const { return inputs_; }

    // Draws every switched-on element for the frame at `outputSeconds` (seconds in the output
    // file) into `frame` (any 32-bit RGB format; ARGB32_Premultiplied is fastest) and updates
    // `smoothing` when the frame has a sample. A null frame is left alone.
    void drawExportOverlays(QImage &frame, double outputSeconds, SmoothedG &smoothing);
    // The same on a painter already active on a W × H device.
    void drawExportOverlays(QPainter &painter, double W, double H, double outputSeconds,
                            SmoothedG &smoothing);

    // The entry chosen for a source time: the nearest (earlier on a tie) when it lies less than
    // 1.0 s away; nothing otherwise.
    static const TelemetryEntry *sampleFor(const std::vector<TelemetryEntry> &entries, double sourceSeconds);

  private:
    struct Private;
    ExportOverlayInputs inputs_;
    std::unique_ptr<Private> d;
};
