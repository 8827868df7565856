#include "ui/viewer/ViewerOverlayLayout.h"

#include "telemetry/EnergyBar.h"

#include <algorithm>

double ViewerOverlayLayout::pillarboxInset(const QSizeF &area, const QSizeF &video)
{
    const double W = area.width(), H = area.height(), vw = video.width(), vh = video.height();
    if (!(W > 0) || !(H > 0) || !(vw > 0) || !(vh > 0))
        return 0;
    const double a = vw / vh;
    if (a < W / H)
        return std::max(0.0, (W - H * a) / 2);
    return 0;
}

QRectF ViewerOverlayLayout::pictureFrame(const QSizeF &area)
{
    if (area.isEmpty())
        return {};
    QSizeF s(area.width(), area.width() * 9.0 / 16.0);
    if (s.height() > area.height())
        s = QSizeF(area.height() * 16.0 / 9.0, area.height());
    return QRectF(QPointF((area.width() - s.width()) / 2, (area.height() - s.height()) / 2), s);
}

ViewerOverlayLayout ViewerOverlayLayout::make(const ViewerOverlayInputs &in)
{
    ViewerOverlayLayout out;
    const double W = in.area.width(), H = in.area.height();
    if (in.showAudioPanel || !(W > 0) || !(H > 0))
        return out;

    if (in.showEnergyBar) {
        const QSizeF bar = EnergyBar::kSize;
        const double y = (H - bar.height()) / 2 + (in.showHUD ? 100 : 0);
        out.energyBar = QRectF(QPointF(12 + 90, y), bar);
    }
    if (!in.showHUD && (in.showTelemetryBar || in.showGMeter || in.showZBounce)) {
        // The bar draws bottom-up in a full-width strip; its gauges reach 30u below it.
        const double u = W / 1920.0;
        const double h = 200 * u;
        out.telemetryBar = QRectF(0, H - 8 - h, W, h);
    }
    if (in.showTimestamp && in.hasStartDate)
        out.timestamp = QPointF(10 + 538, 10 + 5);
    const double inset = pillarboxInset(in.area, in.videoSize);
    if (in.isShowingReplay) {
        const QSizeF s = in.replayBadgeSize;
        out.replayBadge = QRectF(QPointF(10 + inset, H - 10 - s.height()), s);
    } else {
        const QSizeF s = in.cameraPillSize;
        out.cameraLabel = QRectF(QPointF(88, H - 3 - s.height()), s);
    }
    if (in.showHUD && in.hasTelemetry)
        out.hud = QRectF(QPointF(10 - 110 + 200, 10 - 29 + 35), in.hudSize);
    if (in.showMap)
        out.map = QRectF(QPointF(W - 8 - 180 - 90, 8 + 8), QSizeF(180, 180));
    return out;
}
