#include "ui/viewer/CameraGridModel.h"

#include "platform/drawing/SystemColors.h"

#include <algorithm>
#include <cmath>

namespace cameragrid
{

const std::array<QString, 6> &stripOrder()
{
    static const std::array<QString, 6> order{
        QStringLiteral("Left Repeater"), QStringLiteral("Left Pillar"),  QStringLiteral("Front"),
        QStringLiteral("Rear"),          QStringLiteral("Right Pillar"), QStringLiteral("Right Repeater")};
    return order;
}

QColor cameraLabelColor(const QString &label, const QColor &leftPillarColor)
{
    if (label == QLatin1String("Front"))
        return systemcolors::blue();
    if (label == QLatin1String("Rear"))
        return systemcolors::purple();
    if (label == QLatin1String("Left Repeater"))
        return systemcolors::green();
    if (label == QLatin1String("Right Repeater"))
        return systemcolors::orange();
    if (label == QLatin1String("Left Pillar"))
        return leftPillarColor;
    if (label == QLatin1String("Right Pillar"))
        return systemcolors::pink();
    return systemcolors::gray();
}

QColor cameraColor(const QString &label)
{
    return cameraLabelColor(label, systemcolors::yellow());
}

std::array<Tile, 6> stripTiles(const QStringList &labelsWithPlayers, const std::vector<EditSegment> &segments,
                               const QString &activeCameraLabel)
{
    std::array<Tile, 6> tiles;
    for (int i = 0; i < 6; ++i) {
        Tile &t = tiles[size_t(i)];
        t.index = i;
        t.label = stripOrder()[size_t(i)];
        t.hasPlayer = labelsWithPlayers.contains(t.label);
        t.cutCount = int(std::count_if(segments.begin(), segments.end(),
                                       [&](const EditSegment &s) { return s.cameraLabel == t.label; }));
        t.active = t.label == activeCameraLabel;
    }
    return tiles;
}

QStringList cameraList(QStringList labels)
{
    labels.removeDuplicates();
    std::sort(labels.begin(), labels.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return labels;
}

MainViewMode mainViewMode(bool cameraListEmpty, std::optional<int> slippingSegmentIdx,
                          std::optional<int> trimmingCutIndex, int segmentCount, bool showLUTPanel,
                          bool hasActiveLUT)
{
    if (cameraListEmpty)
        return MainViewMode::placeholder;
    if (slippingSegmentIdx && *slippingSegmentIdx >= 0 && *slippingSegmentIdx < segmentCount)
        return MainViewMode::slipPreview;
    if (trimmingCutIndex && *trimmingCutIndex >= 1 && *trimmingCutIndex < segmentCount)
        return MainViewMode::trimPreview;
    if (showLUTPanel && hasActiveLUT)
        return MainViewMode::lutCompare;
    return MainViewMode::normal;
}

int scrollFrames(double delta)
{
    if (!std::isfinite(delta))
        return 0;
    return static_cast<int>(std::round(delta / -3.0)); // std::round: halves away from zero
}

} // namespace cameragrid
