#include "ui/viewer/ViewerOverlayLayout.h"

#include "telemetry/EnergyBar.h"

#include <algorithm>
#include <cmath>

namespace
{

// Distance kept from the area's edges, from the picture's edge and between overlays.
constexpr double kOverlayGap = 8;
// The energy bar's Part point from the area's leading edge (padding 12, offset 90).
constexpr double kOverlayEnergyBarX = 12 + 90;
// Widths of the telemetry bar's drawing in units, with and without its Autopilot element: the
// bar, and the bar with both gauges and their gaps.
constexpr double kOverlayBarUnits = 722.6, kOverlayBarUnitsAutopilot = 924.1;
constexpr double kOverlayGaugeUnits = 168, kOverlayGaugeGapUnits = 32;
// The gauges take at most this share of the picture's height.
constexpr double kOverlayGaugeShareOfPicture = 0.4;
// The bar's labels are 24 units: below this unit they would be smaller than 9 points.
constexpr double kOverlayMinimumTelemetryUnit = 9.0 / 24.0;

bool overlayRectsOverlap(const QRectF &a, const QRectF &b)
{
    return a.intersected(b).width() > 1e-9 && a.intersected(b).height() > 1e-9;
}

bool overlayStraddles(const QRectF &r, const QRectF &picture)
{
    return overlayRectsOverlap(r, picture) && !picture.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(r);
}

// The rectangle moved the least distance that puts it wholly over the picture or wholly beside
// it, inside the area; unchanged when it already is.
QRectF overlayOverOrBeside(const QRectF &r, const QRectF &picture, const QRectF &area)
{
    const QRectF room = area.adjusted(kOverlayGap, kOverlayGap, -kOverlayGap, -kOverlayGap);
    auto clampInto = [](QRectF x, const QRectF &box) {
        x.moveLeft(std::clamp(x.left(), box.left(), std::max(box.left(), box.right() - x.width())));
        x.moveTop(std::clamp(x.top(), box.top(), std::max(box.top(), box.bottom() - x.height())));
        return x;
    };
    const QRectF inArea = clampInto(r, area);
    if (!overlayStraddles(inArea, picture))
        return inArea;
    std::vector<QRectF> candidates;
    const QRectF inner = picture.adjusted(kOverlayGap, kOverlayGap, -kOverlayGap, -kOverlayGap);
    if (r.width() <= inner.width() && r.height() <= inner.height())
        candidates.push_back(clampInto(r, inner));
    auto beside = [&](QRectF x) {
        x = clampInto(x, room);
        if (room.contains(x) && !overlayRectsOverlap(x, picture))
            candidates.push_back(x);
    };
    beside(QRectF(QPointF(picture.left() - kOverlayGap - r.width(), r.top()), r.size()));
    beside(QRectF(QPointF(picture.right() + kOverlayGap, r.top()), r.size()));
    beside(QRectF(QPointF(r.left(), picture.top() - kOverlayGap - r.height()), r.size()));
    beside(QRectF(QPointF(r.left(), picture.bottom() + kOverlayGap), r.size()));
    if (candidates.empty())
        return inArea;
    auto moved = [&](const QRectF &x) { return std::abs(x.left() - r.left()) + std::abs(x.top() - r.top()); };
    return *std::min_element(candidates.begin(), candidates.end(),
                             [&](const QRectF &a, const QRectF &b) { return moved(a) < moved(b); });
}

// The longest stretch of [top, bottom] that none of the obstacles covers (each kept a gap away),
// preferring, among equally long ones, the stretch nearest to `centre`.
std::pair<double, double> overlayFreeStretch(double top, double bottom, double centre,
                                             const std::vector<std::pair<double, double>> &blocked)
{
    std::vector<std::pair<double, double>> cuts = blocked;
    std::sort(cuts.begin(), cuts.end());
    std::pair<double, double> best{top, top};
    double bestDistance = 1e300;
    double from = top;
    auto consider = [&](double a, double b) {
        if (b <= a)
            return;
        const double distance = centre < a ? a - centre : centre > b ? centre - b : 0;
        const double length = b - a, bestLength = best.second - best.first;
        if (length > bestLength + 1e-9 ||
            (std::abs(length - bestLength) <= 1e-9 && distance < bestDistance)) {
            best = {a, b};
            bestDistance = distance;
        }
    };
    for (const auto &[a, b] : cuts) {
        consider(from, std::min(bottom, a - kOverlayGap));
        from = std::max(from, b + kOverlayGap);
    }
    consider(from, bottom);
    return best;
}

} // namespace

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

QRectF ViewerOverlayLayout::pictureRect(const QRectF &frame, const QSizeF &video)
{
    if (frame.isEmpty() || !(video.width() > 0) || !(video.height() > 0) || !std::isfinite(video.width()) ||
        !std::isfinite(video.height()))
        return frame;
    const QSizeF fitted = video.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(QPointF(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2),
                  fitted);
}

ViewerOverlayLayout ViewerOverlayLayout::make(const ViewerOverlayInputs &in)
{
    ViewerOverlayLayout out;
    const double W = in.area.width(), H = in.area.height();
    if (!(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H))
        return out;
    const QRectF area(0, 0, W, H);
    const QRectF frame = pictureFrame(in.area);
    const QRectF picture = pictureRect(frame, in.videoSize);
    out.picture = picture;
    if (in.showAudioPanel)
        return out;
    constexpr double g = kOverlayGap;

    // The telemetry bar: a unit of the area's width ÷ 1920 as its host spans the area, but no
    // wider than keeps the bar over the picture while its labels stay legible, and the gauges'
    // lower edge the host's 8 points above the picture's bottom edge. A gauge that would lie
    // across the picture's edge moves beside it (or over it, whichever is nearer).
    if (!in.showHUD && (in.showTelemetryBar || in.showGMeter || in.showZBounce)) {
        const double barUnits = in.hasAutopilotTier ? kOverlayBarUnitsAutopilot : kOverlayBarUnits;
        double u = W / 1920.0;
        u = std::min(u, picture.height() * kOverlayGaugeShareOfPicture / kOverlayGaugeUnits);
        u = std::min(u, std::max(kOverlayMinimumTelemetryUnit, (picture.width() - 2 * g) / barUnits));
        const double barW = barUnits * u;
        const double cx = picture.center().x();
        const double gaugeBottom = picture.bottom() - g;
        const double zero = gaugeBottom - 30 * u; // the drawing's y = 0
        out.telemetryUnit = u;
        out.telemetryBar = QRectF(cx - 960 * u, zero - 200 * u, 1920 * u, 200 * u);
        const double x0 = cx - barW / 2;
        const QRectF bar(x0, zero - 82 * u, barW, 56 * u);
        if (in.showTelemetryBar)
            out.speedBar = bar;
        const double side = kOverlayGaugeUnits * u;
        auto placeGauge = [&](double x, bool right) {
            QRectF gauge(x, gaugeBottom - side, side, side);
            if (!overlayStraddles(gauge, picture))
                return gauge;
            std::vector<double> xs;
            const double outward = right ? picture.right() + g : picture.left() - g - side;
            if (outward >= area.left() + g && outward + side <= area.right() - g)
                xs.push_back(outward);
            const double inward = right ? picture.right() - g - side : picture.left() + g;
            if (right ? inward >= bar.right() + g : inward + side <= bar.left() - g)
                xs.push_back(inward);
            if (xs.empty())
                return gauge;
            gauge.moveLeft(*std::min_element(
                xs.begin(), xs.end(), [&](double a, double b) { return std::abs(a - x) < std::abs(b - x); }));
            return gauge;
        };
        if (in.showGMeter)
            out.gMeter = placeGauge(x0 + barW + kOverlayGaugeGapUnits * u, true);
        if (in.showZBounce)
            out.zBounce = placeGauge(x0 - kOverlayGaugeGapUnits * u - side, false);
    }
    std::vector<QRectF> bottomRow;
    for (const auto &r : {out.speedBar, out.gMeter, out.zBounce})
        if (r)
            bottomRow.push_back(*r);
    // How far down a box standing in the columns [left, right] may reach above the bottom row.
    auto bottomRowTop = [&](double left, double right, double fallback) {
        double limit = fallback;
        for (const QRectF &r : bottomRow)
            if (r.left() < right && r.right() > left)
                limit = std::min(limit, r.top() - g);
        return limit;
    };

    // The mini-map: beside the picture's top-right corner when the space there holds it, else
    // over the picture at its place in the camera view (90 points in from the top-right).
    if (in.showMap) {
        const double boxH = kMapSide + 4 + kAddressHeight;
        const double rightSpace = area.right() - picture.right() - 2 * g;
        const double top = frame.top() + 8 + 8;
        double scale = std::min(1.0, rightSpace / kMapSide);
        const bool beside = scale >= kMinimumScale;
        if (!beside)
            scale = 1;
        auto place = [&](double s) {
            const QSizeF size(kMapSide * s, boxH * s);
            if (beside)
                return QRectF(QPointF(picture.right() + g, top), size);
            return overlayOverOrBeside(
                QRectF(QPointF(frame.right() - 8 - 90 - size.width(), std::max(top, picture.top() + g)),
                       size),
                picture, area);
        };
        QRectF box = place(scale);
        const double floor = bottomRowTop(box.left(), box.right(), area.bottom() - g);
        if (box.bottom() > floor)
            scale = std::max(kMinimumScale, std::min(scale, (floor - box.top()) / boxH));
        box = place(scale);
        out.mapScale = scale;
        out.map = QRectF(box.topLeft(), QSizeF(kMapSide * scale, kMapSide * scale));
    }
    const std::optional<QRectF> mapBox =
        out.map ? std::optional<QRectF>(
                      QRectF(out.map->topLeft(),
                             QSizeF(out.map->width(), (kMapSide + 4 + kAddressHeight) * out.mapScale)))
                : std::nullopt;

    // The heads-up panel: beside the picture's top-left corner when the space holds it, else
    // over the picture at its place in the camera view (100, 16).
    if (in.showHUD && in.hasTelemetry && !in.hudSize.isEmpty()) {
        const QSizeF full = in.hudSize;
        const double top = frame.top() + 16;
        const double leftSpace = picture.left() - area.left() - 2 * g;
        const double tall = std::min(1.0, (H - top - g) / full.height());
        double scale = std::min(tall, leftSpace / full.width());
        QRectF box;
        if (scale >= kMinimumScale) {
            const QSizeF size = full * scale;
            box = QRectF(QPointF(picture.left() - g - size.width(), top), size);
        } else {
            scale = std::max(kMinimumScale, std::min(1.0, (picture.height() - 2 * g) / full.height()));
            box = overlayOverOrBeside(
                QRectF(QPointF(frame.left() + 100, std::max(top, picture.top() + g)), full * scale), picture,
                area);
        }
        out.hudScale = scale;
        out.hud = box;
    }

    // The date of the frame: over the picture, from its point 548 points in and 15 down, in the
    // room the panels over the picture leave; under them when the row has none.
    if (in.showTimestamp && in.hasStartDate && !in.timestampSize.isEmpty()) {
        const double room = picture.width() - 2 * g;
        const double scale = std::clamp(room / in.timestampSize.width(), kMinimumScale, 1.0);
        const QSizeF size = in.timestampSize * scale;
        const double y = std::max(area.top() + 10 + 5, picture.top() + g);
        double left = picture.left() + g, right = picture.right() - g, below = y;
        for (const auto &panel : {out.hud, mapBox}) {
            if (!panel || !overlayRectsOverlap(*panel, picture) || panel->bottom() <= y ||
                panel->top() >= y + size.height())
                continue;
            below = std::max(below, panel->bottom() + g);
            if (panel->center().x() < picture.center().x())
                left = std::max(left, panel->right() + g);
            else
                right = std::min(right, panel->left() - g);
        }
        const double preferred = area.left() + 10 + 538;
        if (right - left >= size.width()) {
            out.timestamp = QPointF(std::clamp(preferred, left, right - size.width()), y);
        } else {
            out.timestamp =
                QPointF(std::clamp(preferred, picture.left() + g,
                                   std::max(picture.left() + g, picture.right() - g - size.width())),
                        below);
        }
        out.timestampScale = scale;
    }

    // The camera pill or, during a replay, the badge at the bottom-left corner, off the bottom
    // row: the pill (which belongs to the area's corner) slides left, else rises above it; the
    // badge (which belongs to the picture's) rises above it.
    auto clearOfBottomRow = [&](QRectF r, bool slide) {
        r = overlayOverOrBeside(r, picture, area);
        for (const QRectF &row : bottomRow) {
            if (!overlayRectsOverlap(r.adjusted(-g / 2, -g / 2, g / 2, g / 2), row))
                continue;
            QRectF slid = r;
            slid.moveRight(row.left() - g);
            if (slide && slid.left() >= area.left() + g && !overlayStraddles(slid, picture)) {
                r = slid;
                continue;
            }
            r.moveBottom(row.top() - g);
        }
        return r;
    };
    if (in.isShowingReplay) {
        const QSizeF s = in.replayBadgeSize;
        out.replayBadge =
            clearOfBottomRow(QRectF(QPointF(picture.left() + 10, H - 10 - s.height()), s), false);
    } else {
        const QSizeF s = in.cameraPillSize;
        out.cameraLabel = clearOfBottomRow(QRectF(QPointF(88, H - 3 - s.height()), s), true);
    }

    // The energy bar: 102 points in, centred on the area (100 points lower under the heads-up
    // panel), as long as the room between the overlays in its column allows; beside the
    // heads-up panel when the room under it is too short.
    if (in.showEnergyBar) {
        std::vector<QRectF> others = bottomRow;
        for (const auto &r : {out.hud, mapBox, out.cameraLabel, out.replayBadge})
            if (r)
                others.push_back(*r);
        if (out.timestamp)
            others.push_back(QRectF(*out.timestamp, in.timestampSize * out.timestampScale));
        const double width = EnergyBar::kSize.width();
        const double centre = H / 2 + (in.showHUD ? 100 : 0);
        std::vector<double> columns{kOverlayEnergyBarX};
        if (out.hud) {
            columns.push_back(out.hud->left() - g - width);
            columns.push_back(out.hud->right() + g);
        }
        std::optional<QRectF> best;
        for (double x : columns) {
            // Wholly beside the picture's edge or wholly over it, whichever is nearer.
            if (x < picture.left() && x + width > picture.left())
                x = picture.left() - x < x + width - picture.left() ? picture.left() - g - width
                                                                    : picture.left() + g;
            else if (x < picture.right() && x + width > picture.right())
                x = picture.right() - x < x + width - picture.right() ? picture.right() - g - width
                                                                      : picture.right() + g;
            const QRectF column(x, g, width, H - 2 * g);
            if (column.left() < area.left() + g || column.right() > area.right() - g)
                continue;
            std::vector<std::pair<double, double>> blocked;
            for (const QRectF &o : others)
                if (o.left() < column.right() + g && o.right() > column.left() - g)
                    blocked.emplace_back(o.top(), o.bottom());
            const auto [top, bottom] = overlayFreeStretch(g, H - g, centre, blocked);
            const double length = std::min(EnergyBar::kSize.height(), bottom - top);
            if (length <= 0)
                continue;
            const double y = std::clamp(centre - length / 2, top, bottom - length);
            const QRectF bar(column.left(), y, width, length);
            if (!best || bar.height() > best->height() + 1e-9)
                best = bar;
            if (length >= EnergyBar::kSize.height())
                break;
        }
        out.energyBar = best;
    }
    return out;
}

std::vector<std::pair<const char *, QRectF>> ViewerOverlayLayout::boxes(const ViewerOverlayInputs &in) const
{
    std::vector<std::pair<const char *, QRectF>> all;
    auto add = [&](const char *name, const std::optional<QRectF> &r) {
        if (r)
            all.emplace_back(name, *r);
    };
    add("energyBar", energyBar);
    add("speedBar", speedBar);
    add("gMeter", gMeter);
    add("zBounce", zBounce);
    add("hud", hud);
    if (map)
        all.emplace_back(
            "map", QRectF(map->topLeft(), QSizeF(map->width(), (kMapSide + 4 + kAddressHeight) * mapScale)));
    if (timestamp)
        all.emplace_back("timestamp", QRectF(*timestamp, in.timestampSize * timestampScale));
    add("replayBadge", replayBadge);
    add("cameraLabel", cameraLabel);
    return all;
}
