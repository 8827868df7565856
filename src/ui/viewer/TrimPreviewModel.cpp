/*
 * Pure helpers for the trim preview: each side's camera and source time around a cut, the length
 * of one frame at a camera's rate, the delta badge text, and the fitting of two 16:9 panes with a
 * divider into an area.
 */
#include "ui/viewer/TrimPreviewModel.h"

#include <algorithm>
#include <cmath>

namespace trimpreview
{

std::optional<Sides> sides(int cutIndex, const std::vector<EditSegment> &segments)
{
    if (cutIndex < 1 || size_t(cutIndex) >= segments.size())
        return std::nullopt;
    const EditSegment &a = segments[size_t(cutIndex) - 1];
    const EditSegment &b = segments[size_t(cutIndex)];
    Sides s;
    // Into a replay: OUT is the previous segment's end (or the replay's start when that end is
    // unset), and IN is the replay's start.
    if (b.replaySourceStart) {
        s.outCamera = a.cameraLabel;
        s.outTime = a.endTime.value_or(b.startTime);
        s.inCamera = b.cameraLabel;
        s.inTime = b.startTime;
    } else if (a.replaySourceStart) {
        // Out of a replay: the footage that follows, one frame before it, against the replay's end.
        s.outCamera = b.cameraLabel;
        s.outTime = b.startTime;
        s.inCamera = a.cameraLabel;
        s.inTime = a.endTime.value_or(b.startTime);
    } else {
        s.outCamera = a.cameraLabel;
        s.outTime = b.startTime;
        s.inCamera = b.cameraLabel;
        s.inTime = b.startTime;
    }
    return s;
}

MediaTime oneFrame(float fps)
{
    // NaN or infinite rates count as 1, and 0 rounds to 0 and clamps to 1, so both give a whole
    // second.
    const double rounded = std::isfinite(fps) ? std::round(double(fps)) : 1.0;
    return MediaTime(1, int32_t(std::clamp(rounded, 1.0, 1000000.0)));
}

MediaTime outFrameTime(const Sides &s, float outFps)
{
    return s.outTime - oneFrame(outFps);
}

QString frameBadgeText(std::optional<int> delta)
{
    if (!delta)
        return {};
    if (*delta > 0)
        return QStringLiteral("+%1f").arg(*delta);
    return QStringLiteral("%1f").arg(*delta);
}

Panes panes(const QSizeF &area)
{
    constexpr double kDivider = 3, kSpacing = 2;
    Panes p;
    if (area.isEmpty())
        return p;
    const double paneWidthRoom = std::max(0.0, (area.width() - kDivider - 2 * kSpacing) / 2);
    QSizeF pane(paneWidthRoom, paneWidthRoom * 9.0 / 16.0);
    // When the panes are too tall, they are fitted by height instead. For a 400x100 area, a width
    // room of 196.5 gives a height of 110.5, so the panes become 177.8x100 and start 18.7 in from
    // the left.
    if (pane.height() > area.height())
        pane = QSizeF(area.height() * 16.0 / 9.0, area.height());
    const double total = 2 * pane.width() + kDivider + 2 * kSpacing;
    const double x0 = (area.width() - total) / 2;
    const double y0 = (area.height() - pane.height()) / 2;
    p.left = QRectF(QPointF(x0, y0), pane);
    p.divider = QRectF(x0 + pane.width() + kSpacing, 0, kDivider, area.height());
    p.right = QRectF(QPointF(p.divider.right() + kSpacing, y0), pane);
    return p;
}

} // namespace trimpreview
