#pragma once

#include "model/EditSegment.h"
#include "model/ExportConfiguration.h"
#include "model/LUTData.h"
#include "model/PlateTrack.h"
#include "platform/MediaTime.h"
#include "telemetry/TelemetryTrack.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class UserDefaults;

// The decisions of the export dialog, without a screen: its start values, the texts and the
// enabled/visible state of its rows, the range rules and the record it builds. The dialog
// widget only shows this state and writes the user's changes back into it.
struct ExportDialogState {
    // What the viewer hands the dialog when it opens.
    struct Inputs {
        std::vector<EditSegment> segments;
        MediaTime duration = MediaTime::zero();
        MediaTime playhead = MediaTime::zero();
        std::vector<PlateTrack> plateTracks;
        // The viewer's telemetry as held so far (shared, not copied); the sheet is told when more
        // arrives (setTelemetry).
        TelemetryTrack telemetry;
        std::optional<MediaTime> inPoint;
        std::optional<MediaTime> outPoint;
        std::optional<LUTData> activeLUT;
        bool lutBypassed = false;
        // The viewer's overlay settings.
        bool showHUD = false;
        bool showTelemetryBar = false;
        bool showGMeter = false;
        bool showZBounce = false;
        bool showEnergyBar = false;
        bool showMap = false;
        bool showTimestamp = false;
        SpeedUnit speedUnit = SpeedUnit::auto_;
        // The event's audio mix as the viewer plays it (its lanes' mute switches applied);
        // absent when the event has none.
        std::optional<AudioMixState> audioMix;
        // The event's cameras that have footage, in CameraLabels::all() order. Without any, only
        // "Edited Camera" is offered.
        QStringList cameraLabels;
        // The cameras "Choose…" picked for this event last time (its sidecar), in tile order.
        std::optional<QStringList> storedChosenCameras;
    };

    // One item of the "Cameras:" popup, in the popup's order.
    struct CameraModeItem {
        ExportCameraMode mode;
        QString title; // "Edited Camera", "All Cameras", "Front Focus", "Choose…"
        bool enabled = true;
    };

    Inputs inputs;
    // View state, set once at opening.
    std::optional<MediaTime> exportInPoint;
    std::optional<MediaTime> exportOutPoint;
    bool burnTelemetryBar = false;
    bool burnGMeter = false;
    bool burnZBounce = false;
    bool burnEnergyBar = false;
    bool burnMap = false;
    bool mapFadeEdges = true;
    double mapRefreshInterval = 0.5;
    bool burnTimestamp = false;
    TimestampFormat timestampFormat = TimestampFormat::system;
    SpeedUnit exportSpeedUnit = SpeedUnit::auto_;
    bool blurLicensePlates = false;
    bool burnPromoBadge = false;
    bool burnHUD = false;
    bool bakeLUT = false;
    bool includeAudio = false; // "Include music and voice-overs"
    // "Cameras:", "Size:" and "Camera names". `cameras.chosen` always holds the list "Choose…"
    // starts from and exports with: never empty while the event has a camera, only the event's
    // cameras, each once.
    ExportCameras cameras;

    // The start values from the viewer and the stored settings. The plate blur starts on when a
    // plate track lies in the range and the LUT bake when a LUT is active and not bypassed,
    // whatever the last export used; the audio switch starts on when the event's mix has sound.
    static ExportDialogState open(Inputs inputs, const UserDefaults &defaults);

    // "%02d:%02d:%02d" of the seconds rounded as every duration is (durationtext); not above 0
    // (or not a number) reads as 0.
    static QString formatTime(const MediaTime &t);
    QString inText() const;       // "In: 00:00:05"
    QString outText() const;      // "Out: …", the duration when absent
    QString durationText() const; // "Duration: …", never negative
    bool hasPlatesInRange() const;
    static bool hasPlatesInRange(const std::vector<PlateTrack> &tracks, std::optional<MediaTime> in,
                                 std::optional<MediaTime> out, const MediaTime &duration);

    bool hasTelemetry() const { return !inputs.telemetry.empty(); }
    bool hasPosition() const { return inputs.telemetry.anyPosition(); }
    bool allTelemetry() const { return burnTelemetryBar && burnGMeter && burnZBounce && burnEnergyBar; }
    void setAllTelemetry(bool on);
    bool blurEnabled() const { return !inputs.plateTracks.empty() && hasPlatesInRange(); }
    bool bakeLUTEnabled() const { return inputs.activeLUT.has_value() && !inputs.lutBypassed; }
    bool includeAudioEnabled() const;
    QString audioHint() const; // the hint under the audio switch, or empty
    bool resetRangeEnabled() const { return exportInPoint || exportOutPoint; }
    QString refreshHint() const;
    QString plateCountText() const; // "(2 plates, 7 keyframes)"
    QString lutText() const;        // "(name, 33³)"; empty without a LUT
    // The hint under the blur switch, or empty.
    QString blurHint() const;
    QString lutHint() const;

    // The "Cameras:" popup. "All Cameras" and "Choose…" need a camera with footage, "Front Focus"
    // the front camera; "Edited Camera" is always there.
    std::vector<CameraModeItem> cameraModeItems() const;
    bool cameraModeEnabled(ExportCameraMode mode) const;
    // "Size:" and "Camera names" only mean something for a mosaic.
    bool mosaicOptionsEnabled() const { return cameras.isMosaic(); }
    // "(Front, Left Repeater)" beside the popup while "Choose…" is the mode; else empty.
    QString chosenCamerasText() const;
    // "1920×1080".
    static QString sizeTitle(QSize size);
    // A mode the event cannot offer leaves the choice as it was.
    void setCameraMode(ExportCameraMode mode);
    // "Choose…" confirmed: the list (the event's cameras only, each once) becomes the chosen
    // cameras and the mode. False, and nothing changes, when no camera of the event is left.
    bool setChosenCameras(const QStringList &labels);
    // A size not offered (exportcameras::offeredSizes) is ignored.
    void setMosaicSize(QSize size);

    // A range change (handle or "Reset Range"): the blur goes off when no track is in range.
    void setRange(std::optional<MediaTime> in, std::optional<MediaTime> out);
    void resetRange() { setRange(std::nullopt, std::nullopt); }

    // "Export...": stores the fourteen settings and the camera choice, then builds the record.
    ExportConfiguration saveSettingsAndExport(UserDefaults &defaults) const;
    ExportConfiguration configuration() const;
};

// Geometry of the range timeline: a strip W points wide for D seconds (D at least 0.0001).
struct ExportRangeTimeline {
    double durationSeconds = 0; // D
    double width = 0;           // W

    static ExportRangeTimeline make(const MediaTime &duration, double width);
    double x(const MediaTime &t) const;
    // The block of a segment: x0, width (at least 2), 48 high at y 6.
    QRectF segmentBlock(const EditSegment &segment, const MediaTime &duration) const;
    // Every segment's block placed on the edit timeline, in list order: each starts where the
    // previous one's timeline length (source length / speed) ends, and one without an end runs
    // to the duration. So an edit with cuts or speeds lines up with the In and Out handles.
    std::vector<QRectF> segmentBlocks(const std::vector<EditSegment> &segments,
                                      const MediaTime &duration) const;
    // The handle whose pointer area (24 wide, from 10 above the strip to 10 below it) holds the
    // point, strip coordinates (y 0 at the strip's top); the Out handle lies in front.
    enum class Handle { in, out };
    std::optional<Handle> handleAt(QPointF point, std::optional<MediaTime> in, std::optional<MediaTime> out,
                                   const MediaTime &duration) const;
    // The time under a drag location, clamped to the strip (timescale 600).
    MediaTime dragTime(double locationX) const;
    // Handle places: In at x(in) or 0, Out at x(out) or x(duration).
    double inHandleX(std::optional<MediaTime> in) const;
    double outHandleX(std::optional<MediaTime> out, const MediaTime &duration) const;
    // Dimmed widths left of In and right of Out (0 when absent or not positive).
    double leftDimWidth(std::optional<MediaTime> in) const;
    double rightDimWidth(std::optional<MediaTime> out) const;
    static int thumbnailCopies(double blockWidth);
    static QColor cameraLabelColor(const QString &label, const QColor &leftPillarColor);
};
