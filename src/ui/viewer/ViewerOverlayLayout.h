#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>
#include <vector>

// Where the overlays of the main camera area sit, as a pure function of the area's size, the
// picture's natural size and the overlay switches. Rectangles are in the area's coordinates
// (y down); an absent rectangle is an overlay that does not show.
//
// The area is the whole camera row; the camera view is the 16:9 frame centred in it and the
// picture the footage fitted into that frame (narrower for 4:3 footage). Each overlay starts at
// the point its rules give and keeps it where it fits. Where it does not, it is moved, and
// scaled down to no less than three quarters of its size, so that
// - nothing leaves the area and no two overlays cover each other;
// - text and panels (date, camera pill, replay badge, heads-up panel, mini-map) lie wholly over
//   the picture or wholly beside it, never across its edge;
// - the heads-up panel and the mini-map sit beside the picture when the space there holds them,
//   and over its top corners otherwise;
// - the telemetry bar spans the area with its gauges inside the picture's bottom edge.
struct ViewerOverlayInputs {
    QSizeF area;
    QSizeF videoSize; // natural size of the picture; empty: unknown
    bool showEnergyBar = true;
    bool showTelemetryBar = true;
    bool showGMeter = true;
    bool showZBounce = true;
    bool showTimestamp = true;
    bool hasStartDate = false;
    bool showHUD = false;
    bool hasTelemetry = false;
    bool hasAutopilotTier = false; // the telemetry bar carries the Autopilot element
    bool showMap = false;
    bool showAudioPanel = false;
    bool isShowingReplay = false;
    QSizeF timestampSize;   // of the text at its full size
    QSizeF replayBadgeSize; // of the capsule
    QSizeF cameraPillSize;  // of the pill
    QSizeF hudSize;         // of the panel at its full size

    friend bool operator==(const ViewerOverlayInputs &, const ViewerOverlayInputs &) = default;
};

struct ViewerOverlayLayout {
    // The picture the overlays are placed around (the footage fitted into the camera view).
    QRectF picture;

    std::optional<QRectF> energyBar; // its length may be shorter than the full 400 points
    // The telemetry bar's drawing: a strip 1920 units wide whose bottom edge is the drawing's
    // y = 0 (the gauges reach 30 units below it); `telemetryUnit` is the unit in points. The
    // rectangles below are what it actually covers.
    std::optional<QRectF> telemetryBar;
    double telemetryUnit = 0;
    std::optional<QRectF> speedBar, gMeter, zBounce;
    std::optional<QPointF> timestamp; // top-left of the text box
    double timestampScale = 1;        // of the text's full size
    std::optional<QRectF> replayBadge;
    std::optional<QRectF> cameraLabel;
    std::optional<QRectF> hud;
    double hudScale = 1;
    std::optional<QRectF> map; // the map square; the address lines go under it
    double mapScale = 1;

    static ViewerOverlayLayout make(const ViewerOverlayInputs &in);
    // Half the empty width when the picture is narrower than the area, else 0.
    static double pillarboxInset(const QSizeF &area, const QSizeF &videoSize);
    // The 16:9 frame a picture is fitted into, centred in the area.
    static QRectF pictureFrame(const QSizeF &area);
    // The footage of `videoSize` fitted into `frame` (the frame itself when the size is unknown).
    static QRectF pictureRect(const QRectF &frame, const QSizeF &videoSize);

    // The map's square and the box of its address lines under it, at `scale`.
    static constexpr double kMapSide = 180;
    static constexpr double kAddressHeight = 34;
    // Nothing is drawn smaller than this share of its own size.
    static constexpr double kMinimumScale = 0.75;
    // Every rectangle drawn, named, in drawing order (the address lines belong to the map's).
    std::vector<std::pair<const char *, QRectF>> boxes(const ViewerOverlayInputs &in) const;
};
