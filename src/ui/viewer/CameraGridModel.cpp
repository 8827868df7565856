/*
 * Derives what the camera grid shows from plain inputs: the fixed strip order of six labels,
 * camera colours, the six tile states, a sorted camera list, which mode the main view is in and
 * how many frames a scroll moves. Each function reads only its arguments and CameraTable, so
 * callers can recompute on every change.
 */
#include "ui/viewer/CameraGridModel.h"

#include "model/CameraTable.h"

#include <algorithm>
#include <cmath>

namespace cameragrid
{

const std::array<QString, 6> &stripOrder()
{
    // Built once, on the first call, from CameraTable's strip places; later calls return the same
    // array.
    static const std::array<QString, 6> order = [] {
        std::array<QString, 6> out;
        const QStringList labels = CameraTable::labelsBy(&CameraRow::stripPlace);
        std::copy(labels.begin(), labels.end(), out.begin());
        return out;
    }();
    return order;
}

QColor cameraLabelColor(const QString &label, const QColor &leftPillarColor)
{
    return CameraTable::colour(label, leftPillarColor);
}

QColor cameraColor(const QString &label)
{
    return CameraTable::colour(label);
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
        // A camera's count is the number of segments whose label equals the tile's exactly, so "A"
        // and "a" count apart.
        t.cutCount = int(std::count_if(segments.begin(), segments.end(),
                                       [&](const EditSegment &s) { return s.cameraLabel == t.label; }));
        t.active = t.label == activeCameraLabel;
    }
    return tiles;
}

QStringList cameraList(QStringList labels)
{
    // Duplicates go first, so the sort sees each label once; the sort compares UTF-16 code units,
    // e.g. "b", "A", "a" gives "A", "a", "b".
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
    // Checks run in priority order: an empty list wins over everything, and slipping wins over
    // trimming.
    if (cameraListEmpty)
        return MainViewMode::placeholder;
    if (slippingSegmentIdx && *slippingSegmentIdx >= 0 && *slippingSegmentIdx < segmentCount)
        return MainViewMode::slipPreview;
    // A trimming index must be at least 1 and below segmentCount, so with 3 segments only 1 and 2
    // select the trim preview; 0 or 3 fall through.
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
    // Scrolling 4.5 gives -1.5, rounded to -2 frames; -6 gives +2.
    return static_cast<int>(std::round(delta / -3.0)); // std::round: halves away from zero
}

} // namespace cameragrid
