#pragma once

#include "model/SpeedUnit.h"
#include "telemetry/TelemetrySample.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <optional>

class QPaintDevice;

class QPainter;

// The viewer's heads-up panel: a compact dark box with the speed dial and number, the blinkers,
// gear letter and Autopilot badge, and the steering wheel between the two pedals. A painter that
// the viewer window places (sizes in points, y down); it keeps no state.
class TelemetryHUDPanel
{
  public:
    struct Inputs {
        std::optional<TelemetrySample> currentTelemetry;
        bool hasAutopilotTier = false;
        bool blinkerPhase = true;
        SpeedUnit speedUnit = SpeedUnit::auto_;
        QString localeName; // empty: the user's
    };

    // Decisions of one draw, pure.
    struct Model {
        double shownSpeed = 0; // in the resolved unit; 0 without a sample
        bool mph = false;
        QString speedText;       // rounded half away from zero; "–" when not finite
        QString unitText;        // "mph" / "km/h"
        double dialFraction = 0; // 0 … 1
        QColor dialColour;       // value arc colour (90 % opacity)
        QString gearText;        // empty: no letter
        QColor gearColour;
        bool autopilotActive = false; // badge shown, indicator row aligned leading
        QString badgeText;
        bool leftLit = false;
        bool rightLit = false;
        double wheelTurn = 0; // degrees clockwise on screen: half the steering angle
        QString angleText;    // "%.0f°"
        bool brakeOn = false;
        QString brakeText;
        bool acceleratorGreen = false; // above 3.0 here (the bar switches at 1.0)
        QString acceleratorText;
    };
    static Model model(const Inputs &inputs);

    // Rectangles of one draw relative to the panel's top-left corner.
    struct Geometry {
        QSizeF size;       // the whole panel
        QRectF dial;       // 130 × 110
        QRectF indicators; // the indicator row, as wide as its hidden widest copy
        QRectF leftArrow, gear, rightArrow, badge;
        QRectF wheelRow; // 130 wide
    };
    static Geometry geometry(const Model &model);

    // Paints the panel with its top-left corner at `topLeft`.
    static void paint(QPainter &painter, QPointF topLeft, const Inputs &inputs);
    // Every font the panel draws with on `device` (null: a 72-dpi device).
    static QList<QFont> fonts(const QPaintDevice *device);

    // Blinker arrow polygon in a w × h canvas (y down), d = −1 left, +1 right.
    static QPolygonF arrow(double w, double h, int d);
};
