#include "ui/viewer/ViewerOverlayView.h"

#include "platform/drawing/SystemColors.h"
#include "telemetry/EnergyBar.h"
#include "telemetry/TelemetryHUDPanel.h"
#include "ui/viewer/CameraGridModel.h"
#include "viewer/MiniMapPainter.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace
{

QFont timestampFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(14 * 0.75); // points of the layout are pixels here
    f.setPixelSize(14);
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
    return QSizeF(fm.horizontalAdvance(label) + 16, fm.height() + 8);
}

QSizeF badgeSize()
{
    const QFontMetricsF fm(badgeFont());
    return QSizeF(fm.horizontalAdvance(QStringLiteral("Replay")) + 18 + 20, fm.height() + 10);
}

} // namespace

ViewerOverlayView::ViewerOverlayView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ViewerOverlayView::setState(State state)
{
    m_state = std::move(state);
    update();
}

ViewerOverlayInputs ViewerOverlayView::sizedInputs() const
{
    ViewerOverlayInputs in = m_state.flags;
    in.area = QSizeF(size());
    in.timestampSize = QFontMetricsF(timestampFont()).size(0, m_state.timestampText);
    in.replayBadgeSize = badgeSize();
    in.cameraPillSize = pillSize(m_state.cameraLabel);
    TelemetryHUDPanel::Inputs hud;
    hud.currentTelemetry = m_state.sample;
    hud.hasAutopilotTier = m_state.hasAutopilotTier;
    in.hudSize = TelemetryHUDPanel::geometry(TelemetryHUDPanel::model(hud)).size;
    return in;
}

ViewerOverlayLayout ViewerOverlayView::currentLayout() const
{
    return ViewerOverlayLayout::make(sizedInputs());
}

void ViewerOverlayView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ViewerOverlayLayout layout = currentLayout();

    if (layout.energyBar) {
        p.save();
        p.translate(layout.energyBar->topLeft());
        EnergyBar::paint(p, m_state.smoothGForceY);
        p.restore();
    }
    if (layout.telemetryBar) {
        p.save();
        p.translate(layout.telemetryBar->topLeft());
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
        m_bar.drawOverlay(p, layout.telemetryBar->size(), in);
        p.restore();
    }
    if (layout.hud) {
        TelemetryHUDPanel::Inputs hud;
        hud.currentTelemetry = m_state.sample;
        hud.hasAutopilotTier = m_state.hasAutopilotTier;
        hud.blinkerPhase = m_state.blinkerPhase;
        hud.speedUnit = m_state.speedUnit;
        TelemetryHUDPanel::paint(p, layout.hud->topLeft(), hud);
    }
    if (layout.map && !m_state.map.isNull()) {
        p.drawImage(*layout.map, m_state.map);
        const QRectF lines(layout.map->left(), layout.map->bottom() + 4, layout.map->width(), 34);
        MiniMapPainter::paintAddress(p, lines, m_state.mapStreet, m_state.mapCity);
    }
    if (layout.timestamp) {
        const QFont f = timestampFont();
        p.setFont(f);
        const QPointF base = *layout.timestamp + QPointF(0, QFontMetricsF(f).ascent());
        p.setPen(Qt::black);
        for (const QPointF d : {QPointF(1, 1), QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1)})
            p.drawText(base + d, m_state.timestampText);
        p.setPen(m_state.flags.isShowingReplay ? QColor::fromRgbF(1.0f, 0.6f, 0.0f) : QColor(Qt::white));
        p.drawText(base, m_state.timestampText);
    }
    if (layout.replayBadge) {
        const QRectF r = *layout.replayBadge;
        p.save();
        p.setOpacity(0.35 + 0.65 * std::clamp(m_state.replayPulse, 0.0, 1.0));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.7 * 255)));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(systemcolors::orange());
        p.setFont(badgeFont());
        p.drawText(r.adjusted(10, 0, -10, 0), Qt::AlignCenter, QStringLiteral("\u21BA Replay"));
        p.restore();
    }
    if (layout.cameraLabel) {
        const QRectF r = *layout.cameraLabel;
        QColor c = cameragrid::cameraColor(m_state.cameraLabel);
        c.setAlphaF(0.6f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(r, 4, 4);
        p.setPen(Qt::white);
        p.setFont(captionFont(false));
        p.drawText(r, Qt::AlignCenter, m_state.cameraLabel);
    }
}
