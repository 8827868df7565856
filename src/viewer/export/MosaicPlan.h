#pragma once

#include "model/ExportCameras.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/export/ExportOverlayLayers.h"
#include "viewer/export/MosaicLayout.h"

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// Where everything of a mosaic goes: its tiles and its burned-in overlays, so that no overlay
// ever lies over a camera's picture or its name. Pure functions; safe on any thread.
//
// Without overlays the tiles are mosaiclayout::tiles of the whole picture. With overlays the
// bottom of the picture is a band of their own, as wide as the picture, and the tiles are laid
// out above it (their pictures keep their aspect, shrinking only where the band takes room
// they used). The overlays stand in one row in the band, each in its own shape, vertically
// centred: on the left the energy bar and the timestamp (the replay pill under it); in the
// middle the bounce meter, the telemetry bar or the heads-up display, and the G-meter, centred
// on the picture where the others leave room; on the right the map's address lines (beside the
// map rather than under it), the map and the badge; the heads-up display and the map as tall as
// the meters. The row is drawn at the single-camera export's scale for the picture's width, smaller
// where the row would not fit across the picture or the band would take more than a sixth of
// its height. Every element is drawn by the export's own overlay renderer, laid out on a canvas
// of its own and moved into its place, and only inside that place.
struct MosaicPlan {
    enum class Element {
        energyBar,
        timestamp, // with the replay pill
        zBounce,
        telemetryBar,
        headsUpDisplay,
        gMeter,
        mapAddress, // the address lines the map panel draws under its square
        mapPanel,
        badge,
    };

    // Which overlays draw something on the frames.
    struct Switches {
        bool energyBar = false;
        bool timestamp = false;
        bool zBounce = false;
        bool telemetryBar = false;
        bool headsUpDisplay = false;
        bool gMeter = false;
        bool map = false;
        bool mapAddress = false; // the map has addresses to show (only with `map`)
        bool badge = false;
        bool autopilotCell = false; // the telemetry bar carries the Autopilot cell
        QSize badgeSize;            // the badge picture's size (its shape)

        // What `inputs` draw: the telemetry elements need samples, the map entries, the
        // timestamp the event's start, the badge its picture.
        static Switches of(const ExportOverlayInputs &inputs);
    };

    struct Piece {
        Element element;
        QRectF area; // the element's rectangle on the output (its ExportOverlayLayout one, moved)
        // The element's canvas, where that canvas lies on the output and the output pixels the
        // element may draw in (placement.clip: `area` and a little room for antialiasing), inside
        // the band and apart from every other piece.
        ExportOverlayLayers::Placement placement;
    };

    std::vector<mosaiclayout::Tile> tiles;
    QRect band; // the overlays' band (output pixels, even edges); empty without overlays
    std::vector<Piece> pieces;

    // The plan of a mosaic of `output` pixels (even sides); `mode`, `cameras` and `sizes` as for
    // mosaiclayout::tiles.
    static MosaicPlan make(ExportCameraMode mode, const QStringList &cameras, QSize output,
                           const std::map<QString, QSize> &sizes, const Switches &overlays);

    // The inputs that draw `element` alone (the timestamp on the left, as without a heads-up
    // display).
    static ExportOverlayInputs inputsFor(const ExportOverlayInputs &inputs, Element element);
};
