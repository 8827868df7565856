#include "viewer/export/MosaicPlan.h"

#include "telemetry/overlay/ExportOverlayLayout.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
using Element = MosaicPlan::Element;

// Lengths in the overlays' design units (those of a 1920-pixel-wide frame).
constexpr double kDesignWidth = 1920;
constexpr double kPad = 16;  // around the row, inside the band
constexpr double kNear = 20; // between elements that go together: energy bar and timestamp, address and map
constexpr double kGap = 32;  // between the meters and the bar (as on one camera), the map and the badge
constexpr double kGroupGap = 48;  // at least, between the row's three groups
constexpr double kMeter = 168;    // the bounce and G-meter squares; the heads-up display and the map as tall
constexpr double kHudWidth = 220; // the heads-up display's design size
constexpr double kHudHeight = 290;
constexpr double kMapSide = 220; // the map panel's design side
// Two address lines under the map's square, shadows included, at the panel's design size: from
// a little below the square (the first line's ascent starts 10 under it) to the second line's
// descent.
constexpr double kAddressTop = 5;
constexpr double kAddressHeight = 61;
constexpr double kAddressReach = 8; // how far the lines' shadows reach past the panel's sides
// The timestamp (24 characters of its 28-unit monospaced font, outline included) and, under
// it, the replay pill.
constexpr double kTimestampWidth = 420;
constexpr double kTimestampHeight = 72;
constexpr double kBadgeHeight = 100;
constexpr double kEnergyWidth = 12;
constexpr double kBarHeight = 56;
constexpr double kMaxBandShare = 1.0 / 6;
// What antialiasing, resampling and the G-meter's dot reach past an element: so much room it
// gets, up to halfway to its neighbours.
constexpr double kClipMargin = 4;
constexpr int kClipPixels = 2;

int even(double v)
{
    return int(std::lround(v / 2)) * 2;
}

// A y-up rectangle of ExportOverlayLayout on a canvas of height `h`, y down.
QRectF down(const QRectF &up, double h)
{
    return {up.x(), h - up.y() - up.height(), up.width(), up.height()};
}

// One element of the row: its size in the row's units, and the size of its own design unit
// in those (the heads-up display, the map and the badge are drawn at the row's height).
struct Slot {
    Element element;
    double width;
    double height;
    double scale = 1;
};

// The element's canvas and its rectangle there, both in pixels, for a row of `b` pixels a unit.
struct Canvas {
    QSizeF size;
    QRectF rect; // y down
};

Canvas canvasOf(const Slot &slot, double b, const MosaicPlan::Switches &s)
{
    double g = b * slot.scale; // pixels per design unit of the element
    // The map's square a whole number of pixels, so its picture is drawn as made, unscaled.
    if (slot.element == Element::mapPanel || slot.element == Element::mapAddress)
        g = std::max(1.0, std::round(kMapSide * g)) / kMapSide;
    const double w = kDesignWidth * g;
    double h = 1080 * g;
    if (slot.element == Element::energyBar)
        h = slot.height * b / 0.4; // its track is 0.4 of the canvas's height
    if (slot.element == Element::timestamp)
        h = (kTimestampHeight + 2 * kPad) * g; // the timestamp at its top, the pill at its foot
    const ExportOverlayLayout layout(w, h, s.autopilotCell);
    QRectF rect;
    switch (slot.element) {
    case Element::energyBar:
        rect = down(layout.energyTrack(), h);
        break;
    case Element::timestamp:
        rect = QRectF(kPad * g, kPad * g, kTimestampWidth * g, kTimestampHeight * g);
        break;
    case Element::zBounce:
        rect = down(layout.zBounce(), h);
        break;
    case Element::telemetryBar:
        rect = down(layout.bar(), h);
        break;
    case Element::headsUpDisplay:
        rect = down(layout.headsUpDisplay(), h);
        break;
    case Element::gMeter:
        rect = down(layout.gMeter(), h);
        break;
    case Element::mapAddress: {
        const QRectF panel = down(layout.mapPanel(), h);
        rect = QRectF(panel.left() - kAddressReach * g, panel.bottom() + kAddressTop * g,
                      panel.width() + 2 * kAddressReach * g, kAddressHeight * g);
        break;
    }
    case Element::mapPanel:
        rect = down(layout.mapPanel(), h);
        break;
    case Element::badge:
        rect = down(layout.badge(s.badgeSize.width(), s.badgeSize.height()), h);
        break;
    }
    return {QSizeF(w, h), rect};
}

double width(const std::vector<Slot> &group, double near)
{
    double w = 0;
    for (const Slot &slot : group)
        w += slot.width;
    return group.empty() ? 0 : w + near * double(group.size() - 1);
}
} // namespace

MosaicPlan::Switches MosaicPlan::Switches::of(const ExportOverlayInputs &in)
{
    Switches s;
    const bool telemetry = !in.telemetryEntries.empty();
    s.energyBar = telemetry && in.burnEnergyBar;
    s.zBounce = telemetry && in.burnZBounce;
    s.telemetryBar = telemetry && in.burnTelemetryBar && !in.burnHUD;
    s.headsUpDisplay = telemetry && in.burnHUD;
    s.gMeter = telemetry && in.burnGMeter;
    s.map = !in.mapEntries.empty();
    s.mapAddress = s.map && (in.mapAddresses || std::any_of(in.mapEntries.begin(), in.mapEntries.end(),
                                                            [](const MapEntry &e) { return e.address; }));
    s.timestamp = in.burnTimestamp && in.eventStart;
    s.badge = in.burnPromoBadge && !in.badgeImage.isNull();
    s.badgeSize = in.badgeImage.size();
    s.autopilotCell = in.hasAutopilotTier;
    return s;
}

MosaicPlan MosaicPlan::make(ExportCameraMode mode, const QStringList &cameras, QSize output,
                            const std::map<QString, QSize> &sizes, const Switches &s)
{
    const bool badge = s.badge && !s.badgeSize.isEmpty();
    // The row's height: the meters', unless only lower elements are on.
    double h = 0;
    if (s.zBounce || s.gMeter || s.headsUpDisplay || s.map)
        h = kMeter;
    if (s.telemetryBar)
        h = std::max(h, kBarHeight);
    if (s.timestamp)
        h = std::max(h, kTimestampHeight);
    if (badge)
        h = std::max(h, kBadgeHeight);
    if (h == 0)
        h = kMeter; // the energy bar alone
    const double badgeHeight = std::min(h, kBadgeHeight);

    std::vector<Slot> left, middle, right;
    if (s.energyBar)
        left.push_back({Element::energyBar, kEnergyWidth, h});
    if (s.timestamp)
        left.push_back({Element::timestamp, kTimestampWidth, kTimestampHeight});
    if (s.zBounce)
        middle.push_back({Element::zBounce, kMeter, kMeter});
    if (s.telemetryBar)
        middle.push_back({Element::telemetryBar,
                          ExportOverlayLayout(kDesignWidth, 1080, s.autopilotCell).barWidth(), kBarHeight});
    if (s.headsUpDisplay)
        middle.push_back({Element::headsUpDisplay, kHudWidth * h / kHudHeight, h, h / kHudHeight});
    if (s.gMeter)
        middle.push_back({Element::gMeter, kMeter, kMeter});
    if (s.map && s.mapAddress)
        right.push_back({Element::mapAddress, (kMapSide + 2 * kAddressReach) * h / kMapSide,
                         kAddressHeight * h / kMapSide, h / kMapSide});
    if (s.map)
        right.push_back({Element::mapPanel, h, h, h / kMapSide});
    if (badge)
        right.push_back({Element::badge, badgeHeight * s.badgeSize.width() / s.badgeSize.height(),
                         badgeHeight, badgeHeight / kBadgeHeight});

    MosaicPlan plan;
    if ((left.empty() && middle.empty() && right.empty()) || output.height() < 4) {
        plan.tiles = mosaiclayout::tiles(mode, cameras, output, sizes);
        return plan;
    }
    // Gaps inside the groups: the right group's map stands apart from the badge.
    const double leftWidth = width(left, kNear);
    const double middleWidth = width(middle, kGap);
    double rightWidth = width(right, kNear);
    if (badge && s.map)
        rightWidth += kGap - kNear;
    const int groups = int(!left.empty()) + int(!middle.empty()) + int(!right.empty());
    const double rowWidth = 2 * kPad + leftWidth + middleWidth + rightWidth + kGroupGap * (groups - 1);

    const double W = output.width(), H = output.height();
    const double b = std::min({W / kDesignWidth, W / rowWidth, H * kMaxBandShare / (h + 2 * kPad)});
    const int bandHeight = std::clamp(even((h + 2 * kPad) * b), 2, (output.height() - 2) & ~1);
    plan.band = QRect(0, output.height() - bandHeight, output.width(), bandHeight);
    plan.tiles = mosaiclayout::tiles(mode, cameras, QSize(output.width(), plan.band.top()), sizes);

    // Left and right groups at the band's ends, the middle one centred where they leave room.
    const double units = W / b;
    const double lowest = left.empty() ? kPad : kPad + leftWidth + kGroupGap;
    const double highest =
        (right.empty() ? units - kPad : units - kPad - rightWidth - kGroupGap) - middleWidth;
    const double middleStart = std::clamp((units - middleWidth) / 2, lowest, std::max(lowest, highest));

    // Each element's rectangle with its top-left corner on a whole pixel, left to right.
    std::vector<std::pair<Slot, Canvas>> row;
    std::vector<QRectF> areas;
    auto place = [&](const Slot &slot, double x) {
        const Canvas canvas = canvasOf(slot, b, s);
        const QPointF at(std::round(x * b), std::round(plan.band.top() + (bandHeight - slot.height * b) / 2));
        row.emplace_back(slot, canvas);
        areas.push_back(QRectF(at, canvas.rect.size()));
    };
    double x = kPad;
    for (const Slot &slot : left) {
        place(slot, x);
        x += slot.width + kNear;
    }
    x = middleStart;
    for (const Slot &slot : middle) {
        place(slot, x);
        x += slot.width + kGap;
    }
    x = units - kPad - rightWidth;
    for (const Slot &slot : right) {
        place(slot, x);
        x += slot.width + (slot.element == Element::mapPanel ? kGap : kNear);
    }
    // Each may draw a margin past its rectangle, up to halfway to its neighbours.
    const double margin = kClipMargin * b + kClipPixels;
    for (size_t i = 0; i < row.size(); ++i) {
        const QRectF &area = areas[i];
        const int from = i == 0 ? 0 : int(std::floor((areas[i - 1].right() + area.left()) / 2));
        const int to =
            i + 1 == row.size() ? output.width() : int(std::floor((area.right() + areas[i + 1].left()) / 2));
        const QRect share(from, plan.band.top(), to - from, bandHeight);
        QRect clip = area.adjusted(-margin, -margin, margin, margin).toAlignedRect().intersected(share);
        // The map's square is drawn unscaled on whole pixels; under it, its address lines are
        // a piece of their own: neither reaches into the other.
        if (row[i].first.element == Element::mapPanel)
            clip.setBottom(std::min(clip.bottom(), int(std::ceil(area.bottom())) - 1));
        if (row[i].first.element == Element::mapAddress)
            clip.setTop(std::max(clip.top(), int(area.top())));
        const Canvas &canvas = row[i].second;
        plan.pieces.push_back(
            {row[i].first.element, area, {canvas.size, area.topLeft() - canvas.rect.topLeft(), clip}});
    }
    return plan;
}

ExportOverlayInputs MosaicPlan::inputsFor(const ExportOverlayInputs &inputs, Element element)
{
    ExportOverlayInputs in = inputs;
    in.burnEnergyBar = inputs.burnEnergyBar && element == Element::energyBar;
    in.burnZBounce = inputs.burnZBounce && element == Element::zBounce;
    in.burnTelemetryBar = inputs.burnTelemetryBar && element == Element::telemetryBar;
    in.burnHUD = inputs.burnHUD && element == Element::headsUpDisplay;
    in.burnGMeter = inputs.burnGMeter && element == Element::gMeter;
    if (!(in.burnEnergyBar || in.burnZBounce || in.burnTelemetryBar || in.burnHUD || in.burnGMeter))
        in.telemetryEntries.clear();
    if (element != Element::mapPanel && element != Element::mapAddress) {
        in.mapEntries.clear();
        in.mapAddresses.reset();
    }
    in.burnTimestamp = inputs.burnTimestamp && element == Element::timestamp;
    in.burnPromoBadge = inputs.burnPromoBadge && element == Element::badge;
    return in;
}
