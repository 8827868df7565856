/*
 * Turns presses, drags, wheel steps and native gestures over the mini-map's square into pan, zoom
 * and rotate calls on the ViewerMiniMap. Widget positions become map points by dividing them by
 * the scale that place last received. place shows, moves and raises the widget, or hides it when
 * there is no square. Most input paths end in refresh, which shows the re-centre button exactly
 * while the map model reports an adjustment.
 */
#include "ui/viewer/MiniMapControl.h"

#include "platform/drawing/Symbols.h"
#include "ui/common/TintedIcons.h"
#include "ui/viewer/ViewerMiniMap.h"
#include "viewer/MiniMapModel.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace
{
// The re-centre glyph: white on the button's dark round, which the map under it cannot lighten
// past 8:1.
const char *const kRecentreSymbol = "location.fill";
// prepareIcons and the constructor pass the same symbol, size, colour and scale, so the glyph made
// ahead of time is the one the button uses.
constexpr double kRecentreSize = 14;
constexpr double kRecentreScale = 2;
} // namespace

void MiniMapControl::prepareIcons()
{
    Symbols::cachedTinted(QString::fromLatin1(kRecentreSymbol), kRecentreSize, Symbols::Weight::regular,
                          Qt::white, kRecentreScale);
}

MiniMapControl::MiniMapControl(ViewerMiniMap &map, QWidget *parent) : QWidget(parent), m_map(map)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Touch events are not taken here; pinches and turns arrive as native gestures in event().
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    // The window keeps the keys: a click on the map must not take them from the viewer.
    setFocusPolicy(Qt::NoFocus);
    // The open hand signals that the map can be dragged; a press switches it to a closed hand.
    setCursor(Qt::OpenHandCursor);
    m_recentre = new QToolButton(this);
    m_recentre->setObjectName(QStringLiteral("miniMapRecentre"));
    m_recentre->setFocusPolicy(Qt::NoFocus);
    // The button keeps an arrow, so the drag cursor does not suggest the button can be dragged.
    m_recentre->setCursor(Qt::ArrowCursor);
    m_recentre->setIcon(
        tintedicons::icon(QString::fromLatin1(kRecentreSymbol), Qt::white, kRecentreSize, kRecentreScale));
    m_recentre->setToolTip(QStringLiteral("Follow the Car"));
    m_recentre->setAccessibleName(QStringLiteral("Follow the Car"));
    m_recentre->setAutoRaise(true);
    m_recentre->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(30,30,30,200); border: 1px solid "
                       "rgba(255,255,255,60); border-radius: 11px; padding: 2px; }"
                       "QToolButton:hover { background: rgba(60,60,60,220); }"));
    // Both start hidden: the button until refresh finds the map moved, the widget until place
    // gives it a square.
    m_recentre->hide();
    connect(m_recentre, &QToolButton::clicked, this, [this] { m_map.recentre(); });
    hide();
}

void MiniMapControl::place(const std::optional<QRectF> &square, double scale)
{
    // Writing the test as !(scale > 0) also rejects NaN. The drag is dropped so a press made
    // before hiding cannot resume after the next show.
    if (!square || square->isEmpty() || !(scale > 0)) {
        m_dragFrom.reset();
        hide();
        return;
    }
    m_scale = scale;
    // The square is rounded outward to whole pixels, so the widget covers all of it.
    const QRect r = square->toAlignedRect();
    // Geometry is set only when it differs, which avoids needless resize and move events on every
    // placement.
    if (geometry() != r)
        setGeometry(r);
    if (!isVisible())
        show();
    // Raised on each placement, so the widget stays above any overlays that were added or raised
    // since.
    raise();
}

void MiniMapControl::refresh()
{
    const bool adjusted = m_map.model().isAdjusted();
    // isVisibleTo(this) reads the button's own visibility, even while the control itself is
    // hidden.
    if (m_recentre->isVisibleTo(this) != adjusted)
        m_recentre->setVisible(adjusted);
}

void MiniMapControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The top-right corner of the square, where the map has faded to the dark of the frame.
    const int side = 22;
    // A 22-point button inset 6 from the top and right edges. In a 200-wide square its left edge
    // is at 200 − 22 − 6 = 172.
    m_recentre->setGeometry(width() - side - 6, 6, side, side);
    m_recentre->setIconSize(QSize(14, 14));
}

void MiniMapControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void MiniMapControl::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    // Each move pans by the step since the last event, then becomes the new start. For example, 10
    // pixels at scale 2 pan the map by 5 points.
    const QPointF delta = event->position() - *m_dragFrom;
    m_dragFrom = event->position();
    if (!delta.isNull())
        m_map.pan(delta / m_scale);
    refresh();
    event->accept();
}

void MiniMapControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragFrom || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void MiniMapControl::wheelEvent(QWheelEvent *event)
{
    // The wheel over the map zooms it; it never steps the picture's frames underneath.
    event->accept();
    // A notch is 120 units. +120 zooms by 1.5, −240 by 1/2.25, and a half notch of 60 by about
    // 1.22.
    const int units = event->angleDelta().y();
    if (units == 0)
        return;
    m_map.zoom(std::pow(kZoomPerNotch, units / 120.0), mapPoint(event->position()));
    refresh();
}

bool MiniMapControl::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            // The gesture value is a relative change, so 0.1 zooms by 1.1. Requiring it above −1
            // keeps the factor positive, and non-finite values are skipped.
            if (std::isfinite(gesture->value()) && gesture->value() > -1)
                m_map.zoom(1 + gesture->value(), mapPoint(gesture->position()));
            break;
        case Qt::RotateNativeGesture:
            m_map.rotate(gesture->value());
            break;
        default:
            break;
        }
        refresh();
        event->accept();
        // Every native gesture over the map is consumed here, including types not handled above,
        // so none reaches the picture underneath.
        return true;
    }
    return QWidget::event(event);
}
