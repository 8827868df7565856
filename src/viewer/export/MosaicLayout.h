#pragma once

#include "model/ExportCameras.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// Where each camera goes in a mosaic export. Pure functions; safe on any thread.
//
// A tile is a cell of the output picture; its camera's picture is fitted inside the cell with
// its own aspect (black bars inside the cell), centred, at least kMargin pixels from the cell's
// left and right edges. A picture's right margin holds all the scaler may write past the end of
// a row, so tiles can be scaled straight into one shared picture on threads of their own without
// ever touching another tile's pixels (nor, at the picture's right edge, the next row's).
//
// "All Cameras": six cameras make 3 × 2, front row Left Pillar, Front, Right Pillar, back row
// Left Repeater, Rear, Right Repeater, each in its place also when one of the six is missing
// (five cameras leave that place black). The four cameras of the older cars make 2 × 2: Front
// and Rear above (the two views along the road), Left Repeater and Right Repeater below, each
// on its own side. Any other set is a grid in the order Left Pillar, Front, Right Pillar, Left
// Repeater, Rear, Right Repeater, with as many columns as give the largest pictures.
//
// "Front Focus": the front camera across the top, as large as the rest allows, and the others
// in one row below, left to right as the car sees them: Left Pillar, Left Repeater, Rear, Right
// Repeater, Right Pillar (the side mirrors and the rear view in the middle, as a driver sees
// them). Without a front camera it is the "All Cameras" grid.
//
// "Choose…": the chosen cameras in the chosen order, row by row, in the grid that gives the
// largest pictures.
namespace mosaiclayout
{
inline constexpr int kMargin = 16;

struct Tile {
    QString cameraLabel;
    QRect cell; // output pixels, even edges
    friend bool operator==(const Tile &, const Tile &) = default;
};

// The largest picture the encoder takes: H.264 level 5.2, 36864 macroblocks, no side over 4096.
inline constexpr int kMaxSide = 4096;
inline constexpr int kMaxMacroblocks = 36864;
inline constexpr int kMinWidth = 320;
inline constexpr int kMinHeight = 180;

// Whether a mosaic can be written at `size`: even sides from 320 × 180 up to the level's limit.
bool isValidSize(QSize size);

// The cameras a mosaic shows, in the order their tiles are made: for "All Cameras" and "Front
// Focus" the event's cameras that have a file anywhere (`eventCameras`, any order); for
// "Choose…" the chosen labels as chosen (a chosen camera without files keeps its tile).
QStringList tiledCameras(const ExportCameras &cameras, const QStringList &eventCameras);

// The tiles of a mosaic of `output` pixels. `sizes` are the cameras' picture sizes where known
// (4:3 where not); they choose the grid and the height of Front Focus's row.
std::vector<Tile> tiles(ExportCameraMode mode, const QStringList &cameras, QSize output,
                        const std::map<QString, QSize> &sizes = {});

// The picture of a camera of `source` size inside its tile's cell: the aspect kept, even
// position and size, centred, kMargin clear on the left and right. Empty for an empty source.
QRect pictureRect(const QRect &cell, QSize source);

// Where a tile's label of `label` size goes that would stand with its top-left corner at
// `wanted`: moved into the tile's `cell` where it fits, cut to the cell's size where it does
// not, so no label reaches past its own cell. Even position and size.
QRect labelRect(const QRect &cell, QPoint wanted, QSize label);

// The parts of `area` that none of `covered` covers, as rectangles that do not overlap: what a
// pooled picture must have blanked before it is used again (the bars around a tile's picture,
// the strips no cell covers) when everything else is drawn over anyway.
std::vector<QRect> uncovered(const QRect &area, const std::vector<QRect> &covered);
} // namespace mosaiclayout
