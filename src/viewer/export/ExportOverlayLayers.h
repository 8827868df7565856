#pragma once

#include "telemetry/overlay/ExportOverlayRenderer.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class TimestampFormatter;

// The overlays of an event export in two groups, each reused while its inputs stay the same, so
// a frame whose overlay inputs did not change since the drawer's previous frame gets the pixels
// without drawing them again: the telemetry elements (bar, HUD, meters; they follow the sample,
// the smoothed acceleration and the blinker phase) and the map panel, timestamp and badge (they
// change every refresh interval, every second, or never). A group whose inputs are new is drawn
// straight onto the frame; when the next frame has the same inputs it is drawn once into a
// transparent layer, which later frames composite over themselves, in the renderer's drawing
// order, only where it has pixels.
//
// Each frame is drawn from the smoothing state *before* it (see advance()), so frames can be
// drawn on several threads, each with its own ExportOverlayLayers, in any order. Not
// thread-safe itself.
//
// By default the overlays are laid out for the frame and drawn over all of it. A placement
// lays them out on a canvas of another size, puts that canvas's top-left corner at `offset` on
// the frame and lets them draw only inside `clip`: a mosaic moves each element so into a place
// beside its tiles (MosaicPlan). Its layers are then only as large as `clip`, and every frame
// is composited from them, so a frame comes out the same whichever drawer drew it.
class ExportOverlayLayers
{
  public:
    struct Placement {
        QSizeF canvas;  // the size the overlays are laid out for (ExportOverlayLayout)
        QPointF offset; // where the canvas's top-left corner lies on the frame
        QRect clip;     // the frame's pixels they may draw in
    };

    ExportOverlayLayers(const ExportOverlayInputs &inputs, QSize frameSize,
                        std::optional<Placement> placement = std::nullopt);
    ~ExportOverlayLayers();
    ExportOverlayLayers(const ExportOverlayLayers &) = delete;
    ExportOverlayLayers &operator=(const ExportOverlayLayers &) = delete;

    // The smoothing step the overlays take for the frame at `outputSeconds`, in presentation
    // order: the caller runs it once per frame, sequentially, and hands each frame the state
    // from before its step.
    static void advance(const ExportOverlayInputs &inputs, double outputSeconds, SmoothedG &smoothing);

    // Whether the overlays of `inputs` put anything on a frame: the telemetry elements need a
    // sample and a switch on; the map needs entries, the timestamp the event's start. A frame
    // they leave untouched need not be drawn as a picture at all.
    static bool drawsTelemetry(const ExportOverlayInputs &inputs);
    static bool drawsRest(const ExportOverlayInputs &inputs);
    static bool drawsAnything(const ExportOverlayInputs &inputs)
    {
        return drawsTelemetry(inputs) || drawsRest(inputs);
    }

    // Burns the overlays of the frame at `outputSeconds` into `frame` (ARGB32_Premultiplied of
    // the size given at construction); `before` is the smoothing state before this frame.
    void draw(QImage &frame, double outputSeconds, const SmoothedG &before);

    int redraws() const { return m_redraws; } // drawings made so far, onto frames or layers (for tests)

  private:
    struct Layer;
    void use(Layer &layer, const QByteArray &key, QImage &frame, double outputSeconds,
             const SmoothedG &before);
    void compose(Layer &layer, QImage &frame) const;
    void render(Layer &layer, double outputSeconds, SmoothedG smoothing);

    ExportOverlayInputs m_inputs;
    QSize m_size;
    std::optional<Placement> m_placement;
    std::unique_ptr<Layer> m_telemetry;
    std::unique_ptr<Layer> m_rest;
    std::unique_ptr<TimestampFormatter> m_formatter;
    int m_redraws = 0;
};
