#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the overlays of the main camera area sit, as a pure function of the area's size, the
// picture's natural size and the overlay switches. Rectangles are in the area's coordinates
// (y down); an absent rectangle is an overlay that does not show.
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
    bool showMap = false;
    bool showAudioPanel = false;
    bool isShowingReplay = false;
    QSizeF timestampSize;   // of the text
    QSizeF replayBadgeSize; // of the capsule
    QSizeF cameraPillSize;  // of the pill
    QSizeF hudSize;         // of the panel
};

struct ViewerOverlayLayout {
    std::optional<QRectF> energyBar;
    std::optional<QRectF> telemetryBar;
    std::optional<QPointF> timestamp; // top-left of the text box
    std::optional<QRectF> replayBadge;
    std::optional<QRectF> cameraLabel;
    std::optional<QRectF> hud;
    std::optional<QRectF> map;

    static ViewerOverlayLayout make(const ViewerOverlayInputs &in);
    // Half the empty width when the picture is narrower than the area, else 0.
    static double pillarboxInset(const QSizeF &area, const QSizeF &videoSize);
    // The 16:9 frame a picture is fitted into, centred in the area.
    static QRectF pictureFrame(const QSizeF &area);
};
