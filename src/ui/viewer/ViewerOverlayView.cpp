/*
 * Paints the camera area's overlays from the state its owner hands over, each placed where
 * ViewerOverlayLayout::make puts it for the widget's current size and the measured text and panel
 * sizes. setState repaints only when drawsTheSame finds a visible change. On the first show,
 * prepareStep paints one piece per event-loop turn into a throwaway image; paintEvent draws
 * nothing until finishPreparing sets m_prepared. The telemetry bar and its gauges are drawn only
 * once barSymbolsReady finds their symbols rendered on the pool for the current size and pixel
 * ratio; the worker's completion resumes a waiting preparation and repaints.
 */
#include "ui/viewer/ViewerOverlayView.h"

#include "platform/GuardedCall.h"
#include "platform/drawing/SystemColors.h"
#include "telemetry/EnergyBar.h"
#include "telemetry/TelemetryHUDPanel.h"
#include "ui/viewer/CameraGridModel.h"
#include "viewer/MiniMapPainter.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{

// The date's font at `scale` of its 14 points (points of the layout are pixels here).
QFont timestampFont(double scale = 1.0)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Rounded down with a floor of one pixel: a scale of 0.75 gives 10 pixels, and a tiny scale
    // still gives 1.
    f.setPixelSize(std::max(1, int(std::floor(14 * scale)))); // never wider than the layout made room for
    f.setBold(true);
    return f;
}

QFont captionFont(bool bold)
{
    QFont f;
    f.setPixelSize(11);
    f.setBold(bold);
    return f;
}

QFont badgeFont()
{
    QFont f;
    f.setPixelSize(14);
    f.setBold(true);
    return f;
}

QSizeF pillSize(const QString &label)
{
    const QFontMetricsF fm(captionFont(false));
    // The text's advance plus 8 points on each side, and its height plus 4 above and below.
    return QSizeF(fm.horizontalAdvance(label) + 16, fm.height() + 8);
}

QSizeF badgeSize()
{
    const QFontMetricsF fm(badgeFont());
    // The 20 is the 10-point inset on each side that the paint removes before centring the text;
    // the 18 is room for what the drawn text adds before the word.
    return QSizeF(fm.horizontalAdvance(QStringLiteral("Replay")) + 18 + 20, fm.height() + 10);
}

} // namespace

QList<QFont> ViewerOverlayView::fixedFonts()
{
    // All at full size, so a caller can load them ahead of the first paint.
    return {timestampFont(), captionFont(false), badgeFont()};
}

ViewerOverlayView::ViewerOverlayView(QThreadPool &pool, QWidget *parent) : QWidget(parent), m_pool(pool)
{
    // Clicks and hovers go through to the widgets underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

bool ViewerOverlayView::drawsTheSame(const State &a, const State &b)
{
    // A sample counts as the same by its identifier alone, so a new sample with equal values still
    // repaints.
    const auto sampleId = [](const State &s) {
        return s.sample ? std::optional<QUuid>(s.sample->id) : std::nullopt;
    };
    // The map image is compared by cache key and nullness, not pixels; the replay pulse is ignored
    // while no replay shows, so its animation causes no repaints while the badge is hidden.
    return a.flags == b.flags && sampleId(a) == sampleId(b) && a.blinkerPhase == b.blinkerPhase &&
           a.smoothGForceX == b.smoothGForceX && a.smoothGForceY == b.smoothGForceY &&
           a.smoothZForce == b.smoothZForce && a.hasAutopilotTier == b.hasAutopilotTier &&
           a.showNoData == b.showNoData && a.speedUnit.rawValue() == b.speedUnit.rawValue() &&
           a.timestampText == b.timestampText && a.cameraLabel == b.cameraLabel &&
           (!a.flags.isShowingReplay || a.replayPulse == b.replayPulse) &&
           a.map.cacheKey() == b.map.cacheKey() && a.map.isNull() == b.map.isNull() &&
           a.mapStreet == b.mapStreet && a.mapCity == b.mapCity;
}

void ViewerOverlayView::setState(State state)
{
    // Compared before the move, which leaves `state` unusable.
    const bool same = drawsTheSame(m_state, state);
    m_state = std::move(state);
    if (!same)
        update();
}

ViewerOverlayInputs ViewerOverlayView::sizedInputs() const
{
    // The owner's switches are kept; area and measured sizes are filled in from the widget and its
    // fonts.
    ViewerOverlayInputs in = m_state.flags;
    in.area = QSizeF(size());
    // Measured at full size; the layout picks the scale.
    in.timestampSize = QFontMetricsF(timestampFont()).size(0, m_state.timestampText);
    in.replayBadgeSize = badgeSize();
    in.cameraPillSize = pillSize(m_state.cameraLabel);
    TelemetryHUDPanel::Inputs hud;
    hud.currentTelemetry = m_state.sample;
    hud.hasAutopilotTier = m_state.hasAutopilotTier;
    // The panel's size depends on the current sample, so it is measured again for every layout.
    in.hudSize = TelemetryHUDPanel::geometry(TelemetryHUDPanel::model(hud)).size;
    in.hasAutopilotTier = m_state.hasAutopilotTier;
    return in;
}

ViewerOverlayLayout ViewerOverlayView::currentLayout() const
{
    return ViewerOverlayLayout::make(sizedInputs());
}

void ViewerOverlayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A later show, or one during preparation, does not start it again.
    if (m_prepared || m_preparing)
        return;
    m_preparing = true;
    // Deferred to the next turn so the show itself returns at once.
    QTimer::singleShot(0, this, [this] { prepareStep(0); });
}

void ViewerOverlayView::prepareStep(int step)
{
    // A queued step or a worker's callback arriving after preparation has finished does nothing.
    if (m_prepared)
        return;
    if (step == 0) {
        // The measures of the layout (date, badge, label, heads-up display) load their fonts
        // here; the bar's symbols are rendered on a worker at the size the bar will ask for.
        const ViewerOverlayLayout layout = currentLayout();
        // No bar, or its symbols already rendered: move on next turn. Otherwise barSymbolsReady
        // has started a render and preparation pauses here.
        if (!layout.telemetryBar || barSymbolsReady(layout.telemetryBar->width(), devicePixelRatioF())) {
            QTimer::singleShot(0, this, [this] { prepareStep(1); });
            return;
        }
        // The next step comes once they are there (see barSymbolsReady).
        m_preparationWaitsForSymbols = true;
        return;
    }
    // Step n paints kOrder[n - 1]; step 8 runs past the end and finishes.
    static constexpr Piece kOrder[] = {energyBar, telemetryBar, gMeter, zBounce, hud, map, labels};
    const int index = step - 1;
    // Hidden or empty, preparation ends early and the remaining fonts load in the first real
    // paint.
    if (index >= int(std::size(kOrder)) || !isVisible() || size().isEmpty()) {
        finishPreparing();
        return;
    }
    const double dpr = devicePixelRatioF();
    // Device-pixel sized so fonts resolve as on screen: an 800 × 450 widget at ratio 2 gives a
    // 1600 × 900 image.
    QImage scratch((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(dpr);
    // Logical DPI over 0.0254 metres per inch: 96 DPI gives 3780 dots per metre.
    scratch.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    scratch.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    scratch.fill(Qt::transparent);
    {
        QPainter p(&scratch);
        p.setRenderHint(QPainter::Antialiasing);
        paintPieces(p, currentLayout(), kOrder[index]);
    }
    // The image is thrown away; only the fonts and glyphs it loaded matter.
    QTimer::singleShot(0, this, [this, step] { prepareStep(step + 1); });
}

bool ViewerOverlayView::barSymbolsReady(double stripWidth, double devicePixelRatio)
{
    // Keyed by the icon render size and pixel ratio rather than the strip width, so widths sharing
    // a render size reuse one render.
    const double u = TelemetryOverlayDrawing::layout(stripWidth, m_state.hasAutopilotTier).u;
    const std::pair size{TelemetryOverlayDrawing::iconRenderU(u, devicePixelRatio), devicePixelRatio};
    if (m_barSymbolSizes.contains(size))
        return true;
    // Only one render is tracked at a time; asking for another size replaces the tracked one.
    if (m_barSymbolsRendering == size)
        return false;
    m_barSymbolsRendering = size;
    // The first callable renders on the pool; the second runs once it is done.
    guarded::runOn(
        m_pool, this, [size] { TelemetrySymbols::render(28 * size.first, size.second); },
        [this, size] {
            if (!m_barSymbolSizes.contains(size))
                m_barSymbolSizes.append(size);
            // Cleared only when still this size, since a newer request may have replaced it.
            if (m_barSymbolsRendering == size)
                m_barSymbolsRendering.reset();
            // The exchange clears the flag, so a waiting preparation resumes exactly once.
            if (std::exchange(m_preparationWaitsForSymbols, false))
                prepareStep(0);
            update();
        });
    return false;
}

void ViewerOverlayView::finishPreparing()
{
    m_preparing = false;
    m_prepared = true;
    update();
}

void ViewerOverlayView::paintEvent(QPaintEvent *)
{
    // Nothing is drawn until the first showing's preparation has finished.
    if (!m_prepared)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPieces(p, currentLayout(), allPieces);
}

void ViewerOverlayView::paintPieces(QPainter &p, const ViewerOverlayLayout &layout, unsigned pieces)
{
    if (layout.energyBar && (pieces & energyBar)) {
        // A bar shorter than its 400 points is the same gauge squeezed: its scale follows.
        p.save();
        p.translate(layout.energyBar->topLeft());
        // Only the height is scaled: a bar 300 points tall against a 400-point gauge draws at
        // 0.75.
        p.scale(1, layout.energyBar->height() / EnergyBar::kSize.height());
        EnergyBar::paint(p, m_state.smoothGForceY);
        p.restore();
    }
    // Without the symbols, the bar and gauges are skipped this paint; the worker's completion
    // calls update.
    if (layout.telemetryBar && (pieces & (telemetryBar | gMeter | zBounce)) &&
        barSymbolsReady(layout.telemetryBar->width(), p.device() ? p.device()->devicePixelRatioF() : 1.0)) {
        // The bar and each gauge are drawn from the same strip; a gauge the layout moved off its
        // place is drawn from a strip moved by as much.
        const QRectF strip = *layout.telemetryBar;
        const TelemetryOverlayDrawing::Layout drawn =
            TelemetryOverlayDrawing::layout(strip.width(), m_state.hasAutopilotTier);
        TelemetryOverlayNSView in;
        in.sample = m_state.sample;
        in.blinkerPhase = m_state.blinkerPhase;
        in.smoothGForceX = m_state.smoothGForceX;
        in.smoothGForceY = m_state.smoothGForceY;
        in.smoothZForce = m_state.smoothZForce;
        in.showBar = m_state.flags.showTelemetryBar;
        in.showGMeter = m_state.flags.showGMeter;
        in.showZBounce = m_state.flags.showZBounce;
        in.speedUnit = m_state.speedUnit;
        in.hasAutopilotTier = m_state.hasAutopilotTier;
        in.showNoData = m_state.showNoData;
        auto drawStrip = [&](double dx, bool bar, bool gMeter, bool zBounce) {
            TelemetryOverlayNSView piece = in;
            // A part is drawn only when both this call asks for it and its switch is on.
            piece.showBar = bar && in.showBar;
            piece.showGMeter = gMeter && in.showGMeter;
            piece.showZBounce = zBounce && in.showZBounce;
            p.save();
            p.translate(strip.topLeft() + QPointF(dx, 0));
            m_bar.drawOverlay(p, strip.size(), piece);
            p.restore();
        };
        // The gauge's laid-out left minus where the strip would draw it: strip left 100, gMeterX
        // 350, gauge at 500 gives a shift of 50.
        const double gShift = layout.gMeter ? layout.gMeter->left() - (strip.left() + drawn.gMeterX) : 0;
        const double zShift = layout.zBounce ? layout.zBounce->left() - (strip.left() + drawn.zBounceX) : 0;
        const bool bar = pieces & telemetryBar, g = pieces & gMeter, z = pieces & zBounce;
        // Both gauges in place within 0.01: one pass draws everything. Otherwise each part is
        // drawn separately, with the bar unshifted.
        if (std::abs(gShift) < 0.01 && std::abs(zShift) < 0.01) {
            drawStrip(0, bar, g, z);
        } else {
            if (bar)
                drawStrip(0, true, false, false);
            if (g)
                drawStrip(gShift, false, true, false);
            if (z)
                drawStrip(zShift, false, false, true);
        }
    }
    if (layout.hud && (pieces & hud)) {
        TelemetryHUDPanel::Inputs hud;
        hud.currentTelemetry = m_state.sample;
        hud.hasAutopilotTier = m_state.hasAutopilotTier;
        hud.blinkerPhase = m_state.blinkerPhase;
        hud.speedUnit = m_state.speedUnit;
        p.save();
        p.translate(layout.hud->topLeft());
        // Scaled about the panel's top-left, so it shrinks toward that corner.
        p.scale(layout.hudScale, layout.hudScale);
        TelemetryHUDPanel::paint(p, QPointF(0, 0), hud);
        p.restore();
    }
    // A layout slot with a null image draws nothing.
    if (layout.map && !m_state.map.isNull() && (pieces & map)) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image fills the scaled square directly; the address is drawn afterwards in unscaled
        // units, 4 below the square.
        p.drawImage(*layout.map, m_state.map);
        p.translate(layout.map->topLeft());
        p.scale(layout.mapScale, layout.mapScale);
        const QRectF lines(0, ViewerOverlayLayout::kMapSide + 4, ViewerOverlayLayout::kMapSide,
                           ViewerOverlayLayout::kAddressHeight);
        MiniMapPainter::paintAddress(p, lines, m_state.mapStreet, m_state.mapCity);
        p.restore();
    }
    // Labels come last, so they sit over everything else.
    if (!(pieces & labels))
        return;
    if (layout.timestamp) {
        const QFont f = timestampFont(layout.timestampScale);
        p.setFont(f);
        // The layout gives the text box's top-left; drawText takes a baseline, hence the ascent.
        const QPointF base = *layout.timestamp + QPointF(0, QFontMetricsF(f).ascent());
        p.setPen(Qt::black);
        // Four black copies, offset by one pixel diagonally, form an outline behind the text.
        for (const QPointF d : {QPointF(1, 1), QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1)})
            p.drawText(base + d, m_state.timestampText);
        p.setPen(m_state.flags.isShowingReplay ? QColor::fromRgbF(1.0f, 0.6f, 0.0f) : QColor(Qt::white));
        p.drawText(base, m_state.timestampText);
    }
    if (layout.replayBadge) {
        const QRectF r = *layout.replayBadge;
        p.save();
        // The pulse is clamped to 0–1, giving opacity 0.35 to 1.
        p.setOpacity(0.35 + 0.65 * std::clamp(m_state.replayPulse, 0.0, 1.0));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.7 * 255)));
        // A radius of half the height makes a capsule.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(systemcolors::orange());
        p.setFont(badgeFont());
        p.drawText(r.adjusted(10, 0, -10, 0), Qt::AlignCenter, QStringLiteral("\u21BA Replay"));
        p.restore();
    }
    if (layout.cameraLabel) {
        const QRectF r = *layout.cameraLabel;
        QColor c = cameragrid::cameraColor(m_state.cameraLabel);
        // The camera's colour at 60% alpha behind white text.
        c.setAlphaF(0.6f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(r, 4, 4);
        p.setPen(Qt::white);
        p.setFont(captionFont(false));
        p.drawText(r, Qt::AlignCenter, m_state.cameraLabel);
    }
}
