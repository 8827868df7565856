#pragma once

#include "model/EditSegment.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// The camera grid's decisions: camera colours, the six tiles of the strip and the mode of the
// main view. Pure; the widgets paint what these give.
namespace cameragrid
{

// The strip order; a tile's number is its place + 1, the same digit that selects the camera.
const std::array<QString, 6> &stripOrder();

// The cameras' colours of CameraTable (exact, case-sensitive labels); grey for anything else.
QColor cameraColor(const QString &label);
QColor cameraLabelColor(const QString &label, const QColor &leftPillarColor);

struct Tile {
    int index = 0; // 0...5; the number shown is index + 1
    QString label;
    bool hasPlayer = false;
    int cutCount = 0; // segments on this camera; the "×N" badge shows when above 0
    bool active = false;
    QString countText() const { return cutCount > 0 ? QStringLiteral("\u00D7%1").arg(cutCount) : QString(); }
    QString placeholderText() const { return QStringLiteral("No ") + label; }
};

// Always six tiles in strip order; labels with a player that the table does not know get none.
std::array<Tile, 6> stripTiles(const QStringList &labelsWithPlayers, const std::vector<EditSegment> &segments,
                               const QString &activeCameraLabel);

// The labels sorted by code units, case-sensitive, no locale.
QStringList cameraList(QStringList labelsWithPlayers);

enum class MainViewMode { placeholder, slipPreview, trimPreview, lutCompare, normal };
MainViewMode mainViewMode(bool cameraListEmpty, std::optional<int> slippingSegmentIdx,
                          std::optional<int> trimmingCutIndex, int segmentCount, bool showLUTPanel,
                          bool hasActiveLUT);

// Frames for a scroll distance over the main view: delta / -3, rounded half away from zero.
int scrollFrames(double delta);

} // namespace cameragrid
