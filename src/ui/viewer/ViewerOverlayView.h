#pragma once

// moc cannot parse the C++20 headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "telemetry/TelemetryOverlayDrawing.h"
#include "telemetry/TelemetrySample.h"
#include "ui/viewer/ViewerOverlayLayout.h"
#endif

#include <QImage>
#include <QWidget>

#include <optional>

// Paints the overlays of the main camera area (energy bar, telemetry bar or heads-up display,
// date and time, replay badge, camera label, mini-map) where ViewerOverlayLayout puts them.
// Holds only the values its owner hands it; transparent to the mouse.
class ViewerOverlayView : public QWidget
{
    Q_OBJECT

  public:
    struct State {
        ViewerOverlayInputs flags; // area and sizes are filled in here
        std::optional<TelemetrySample> sample;
        bool blinkerPhase = true;
        double smoothGForceX = 0, smoothGForceY = 0, smoothZForce = 0;
        bool hasAutopilotTier = false;
        bool showNoData = false;
        SpeedUnit speedUnit = SpeedUnit::auto_;
        QString timestampText;
        QString cameraLabel;
        double replayPulse = 1.0;                  // badge opacity
        QImage map;                                // 180 × 180, null: none
        std::optional<QString> mapStreet, mapCity; // the lines under the map
    };

    explicit ViewerOverlayView(QWidget *parent = nullptr);
    // Repaints only when the new state draws something else than the shown one.
    void setState(State state);
    // Whether two states draw the same picture (a sample is the same by its identifier; the
    // replay pulse counts only while the badge shows).
    static bool drawsTheSame(const State &a, const State &b);
    const State &state() const { return m_state; }
    // The layout of the last state at the current size (what a paint would draw).
    ViewerOverlayLayout currentLayout() const;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    ViewerOverlayInputs sizedInputs() const;

    State m_state;
    TelemetryOverlayDrawing m_bar;
};
