#pragma once

// moc cannot parse the C++20 headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "telemetry/TelemetryOverlayDrawing.h"
#include "telemetry/TelemetrySample.h"
#include "ui/viewer/ViewerOverlayLayout.h"
#endif

#include <QFont>
#include <QImage>
#include <QList>
#include <QWidget>

#include <optional>

class QThreadPool;

// Paints the overlays of the main camera area (energy bar, telemetry bar or heads-up display,
// date and time, replay badge, camera label, mini-map) where ViewerOverlayLayout puts them.
// Holds only the values its owner hands it; transparent to the mouse.
//
// The first time it is shown it draws nothing for a few turns of the event loop: its fonts (one
// engine per size, each set up and its glyphs loaded on first use) are loaded piece by piece into
// a scratch picture, one piece per turn, and its symbols are rendered on a worker, so that no
// single turn does all of it; then it paints as usual.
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

    // The telemetry bar's symbols are drawn on `pool`, which outlives the view.
    explicit ViewerOverlayView(QThreadPool &pool, QWidget *parent = nullptr);
    // Repaints only when the new state draws something else than the shown one.
    void setState(State state);
    // Whether two states draw the same picture (a sample is the same by its identifier; the
    // replay pulse counts only while the badge shows).
    static bool drawsTheSame(const State &a, const State &b);
    const State &state() const { return m_state; }
    // The layout of the last state at the current size (what a paint would draw).
    ViewerOverlayLayout currentLayout() const;
    // The fonts it draws with whatever its size (the bar's and gauges' grow with the picture).
    static QList<QFont> fixedFonts();
    // Whether the first showing's preparation is done (until then paints draw nothing).
    bool isPrepared() const { return m_prepared; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    // The pieces of the picture, drawn in this order.
    enum Piece : unsigned {
        energyBar = 1u << 0,
        telemetryBar = 1u << 1,
        gMeter = 1u << 2,
        zBounce = 1u << 3,
        hud = 1u << 4,
        map = 1u << 5,
        labels = 1u << 6, // date and time, replay badge, camera label
        allPieces = (1u << 7) - 1,
    };
    ViewerOverlayInputs sizedInputs() const;
    void paintPieces(QPainter &p, const ViewerOverlayLayout &layout, unsigned pieces);
    // One step of the first showing's preparation; schedules the next.
    void prepareStep(int step);
    void finishPreparing();

    // True when the bar's symbols for a strip `stripWidth` wide on `device` are rendered (into
    // the shared cache); otherwise asks a worker for them (once) and repaints when they are. The
    // bar waits for them rather than parsing its symbols in the paint, whenever its size first
    // needs them: at the first showing, when telemetry arrives after it, or after a resize.
    bool barSymbolsReady(double stripWidth, double devicePixelRatio);

    bool m_prepared = false;
    bool m_preparing = false;
    bool m_preparationWaitsForSymbols = false; // step 0 goes on when the bar's symbols are rendered
    // Render sizes (u of the ladder, device pixel ratio) whose bar symbols are rendered, and the
    // one a worker is rendering.
    QList<std::pair<double, double>> m_barSymbolSizes;
    QThreadPool &m_pool;
    std::optional<std::pair<double, double>> m_barSymbolsRendering;

    State m_state;
    TelemetryOverlayDrawing m_bar;
};
