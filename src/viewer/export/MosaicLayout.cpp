/*
 * Lays out camera tiles in the export picture, each tile a camera label and its rectangle. `tiles`
 * picks the layout by mode. Front focus puts the front camera above a row of the others. Chosen
 * cameras go, in their given order, into the grid whose column count shows them largest. All and
 * edited use the fixed 3 × 2 places when every camera has one and there are five or six, the 2 × 2
 * places for exactly the four older cameras, and otherwise a best-column grid with the known
 * cameras first. Edges and sizes are kept even throughout. `pictureRect`, `labelRect` and
 * `uncovered` then fit a picture, a label and the leftover background into those cells.
 */
#include "viewer/export/MosaicLayout.h"

#include "model/CameraLabels.h"
#include "model/CameraTable.h"

#include <QRegion>

#include <algorithm>
#include <cmath>

namespace mosaiclayout
{
namespace
{
// Label of the front camera, looked up once.
const QString kFront = CameraTable::label(Camera::front);

// The six places of the 3 × 2 grid, row by row.
const QStringList &sixPlaces()
{
    static const QStringList places = CameraTable::labelsBy(&CameraRow::gridPlace);
    return places;
}

// The older cars' four cameras in their 2 × 2 grid, row by row.
const QStringList &fourPlaces()
{
    static const QStringList places = CameraTable::labelsBy(&CameraRow::fourGridPlace);
    return places;
}

// Front Focus's row under the front camera, left to right.
const QStringList &focusRow()
{
    static const QStringList places = CameraTable::labelsBy(&CameraRow::focusRowPlace);
    return places;
}

// Rounds to the nearest even number: 7 → lround(3.5) = 4 → 8.
int even(double v)
{
    return int(std::lround(v / 2)) * 2;
}

int evenDown(int v)
{
    // Clears the lowest bit, so an odd value drops by one: 7 → 6.
    return v & ~1;
}

// Even boundaries splitting `length` into `parts` nearly equal pieces.
std::vector<int> cuts(int length, int parts)
{
    // Example: length 1000 in 3 parts gives edges 0, 334, 666, 1000; the last edge is the exact
    // length even when it is odd.
    std::vector<int> edges;
    for (int i = 0; i <= parts; ++i)
        edges.push_back(i == parts ? length : even(double(length) * i / parts));
    return edges;
}

QSize sizeOf(const std::map<QString, QSize> &sizes, const QString &camera)
{
    const auto found = sizes.find(camera);
    // A missing or empty size counts as 4:3.
    return found != sizes.end() && !found->second.isEmpty() ? found->second : QSize(4, 3);
}

// The grid of `places` (empty names stay empty cells), row by row.
std::vector<Tile> grid(const QStringList &places, int columns, QSize output)
{
    // Rows round up: 5 places in 3 columns need 2 rows.
    const int rows = (int(places.size()) + columns - 1) / columns;
    const std::vector<int> xs = cuts(output.width(), columns);
    const std::vector<int> ys = cuts(output.height(), rows);
    std::vector<Tile> tiles;
    for (int i = 0; i < int(places.size()); ++i) {
        if (places[i].isEmpty())
            continue;
        const int c = i % columns;
        const int r = i / columns;
        // The corners are inclusive, so each cell ends one pixel before the next edge and
        // neighbours touch without overlapping.
        tiles.push_back(Tile{places[i], QRect(QPoint(xs[size_t(c)], ys[size_t(r)]),
                                              QPoint(xs[size_t(c) + 1] - 1, ys[size_t(r) + 1] - 1))});
    }
    return tiles;
}

// The column count whose cells show the cameras largest (the smallest picture counts, then
// the fewer empty cells).
int bestColumns(const QStringList &cameras, QSize output, const std::map<QString, QSize> &sizes)
{
    const int n = int(cameras.size());
    int best = 1;
    double bestArea = -1;
    // Tries every column count from 1 to n, scoring each by the smallest picture any camera would
    // get in a cell.
    for (int columns = 1; columns <= n; ++columns) {
        const int rows = (n + columns - 1) / columns;
        const QRect cell(0, 0, output.width() / columns, output.height() / rows);
        double smallest = -1;
        for (const QString &camera : cameras) {
            const QRect picture = pictureRect(cell, sizeOf(sizes, camera));
            const double area = double(picture.width()) * picture.height();
            smallest = smallest < 0 ? area : std::min(smallest, area);
        }
        // A count must beat the best by more than 0.01 %, so a near tie keeps the smaller column
        // count.
        if (smallest > bestArea * 1.0001) {
            bestArea = smallest;
            best = columns;
        }
    }
    return best;
}

std::vector<Tile> allCameras(const QStringList &cameras, QSize output, const std::map<QString, QSize> &sizes)
{
    QStringList known;
    for (const QString &place : sixPlaces())
        if (cameras.contains(place))
            known << place;
    // True when every camera has a place in the 3 × 2 grid.
    const bool onlyKnown = known.size() == cameras.size();
    if (onlyKnown && cameras.size() >= 5) {
        QStringList places;
        for (const QString &place : sixPlaces())
            places << (cameras.contains(place) ? place : QString());
        return grid(places, 3, output);
    }
    const QStringList &four = fourPlaces();
    // Only exactly the four older cameras use the 2 × 2 grid.
    if (cameras.size() == 4 &&
        std::all_of(four.begin(), four.end(), [&](const QString &c) { return cameras.contains(c); }))
        return grid(four, 2, output);
    // Known cameras come first in grid order, then the others in their given order.
    QStringList ordered = known;
    for (const QString &camera : cameras)
        if (!ordered.contains(camera))
            ordered << camera;
    return grid(ordered, bestColumns(ordered, output, sizes), output);
}

std::vector<Tile> frontFocus(const QStringList &cameras, QSize output, const std::map<QString, QSize> &sizes)
{
    // Without the front camera there is nothing to focus on, so the all-cameras layout is used.
    if (!cameras.contains(kFront))
        return allCameras(cameras, output, sizes);
    QStringList row;
    for (const QString &camera : focusRow())
        if (cameras.contains(camera))
            row << camera;
    for (const QString &camera : cameras)
        if (camera != kFront && !row.contains(camera))
            row << camera;
    if (row.isEmpty())
        return {Tile{kFront, QRect(QPoint(0, 0), output)}};
    // The row is as tall as its widest camera needs to fill its cell's width, and never more than
    // a third of the picture, so the front camera keeps the most room.
    const int n = int(row.size());
    const int cellWidth = output.width() / n - 2 * kMargin;
    double widest = 0;
    for (const QString &camera : row) {
        const QSize s = sizeOf(sizes, camera);
        widest = std::max(widest, double(s.width()) / s.height());
    }
    // Example: the widest camera is 16:9 and a cell is 600 wide, so 600 / 1.78 = 337.5 rounds even
    // to 338. With a 1080 high output the cap is 360, so the row is 338 high.
    const int rowHeight = std::clamp(even(cellWidth / widest), 2, evenDown(output.height() / 3));
    const int top = output.height() - rowHeight;
    // The front camera takes every row above the strip.
    std::vector<Tile> tiles{Tile{kFront, QRect(0, 0, output.width(), top)}};
    const std::vector<int> xs = cuts(output.width(), n);
    for (int i = 0; i < n; ++i)
        tiles.push_back(Tile{
            row[i], QRect(QPoint(xs[size_t(i)], top), QPoint(xs[size_t(i) + 1] - 1, output.height() - 1))});
    return tiles;
}
} // namespace

bool isValidSize(QSize size)
{
    const int w = size.width();
    const int h = size.height();
    if (w % 2 != 0 || h % 2 != 0 || w < kMinWidth || h < kMinHeight || w > kMaxSide || h > kMaxSide)
        return false;
    // Counts 16 × 16 blocks, rounding up: 1920 × 1080 gives 120 × 68 = 8160.
    return int64_t((w + 15) / 16) * ((h + 15) / 16) <= kMaxMacroblocks;
}

QStringList tiledCameras(const ExportCameras &cameras, const QStringList &eventCameras)
{
    // Chosen cameras keep the user's order; otherwise the event's cameras follow the order of all
    // labels.
    if (cameras.mode == ExportCameraMode::chosen)
        return cameras.chosen;
    QStringList out;
    for (const QString &label : CameraLabels::all())
        if (eventCameras.contains(label))
            out << label;
    return out;
}

std::vector<Tile> tiles(ExportCameraMode mode, const QStringList &cameras, QSize output,
                        const std::map<QString, QSize> &sizes)
{
    // No cameras or no output area gives no tiles.
    if (cameras.isEmpty() || output.isEmpty())
        return {};
    switch (mode) {
    case ExportCameraMode::frontFocus:
        return frontFocus(cameras, output, sizes);
    case ExportCameraMode::chosen:
        return grid(cameras, bestColumns(cameras, output, sizes), output);
    case ExportCameraMode::all:
    case ExportCameraMode::edited:
        break;
    }
    return allCameras(cameras, output, sizes);
}

QRect pictureRect(const QRect &cell, QSize source)
{
    // Returns an empty rectangle when the cell is too narrow for both margins plus 2 pixels, or
    // less than 2 high.
    if (source.isEmpty() || cell.width() <= 2 * kMargin + 2 || cell.height() < 2)
        return {};
    const int room = evenDown(cell.width() - 2 * kMargin);
    const int tall = evenDown(cell.height());
    const double aspect = double(source.width()) / source.height();
    // Fits to the width first, then to the height if too tall. Example: room 600, height 300, 16:9
    // gives h = 338 > 300, so h = 300 and w = 534.
    int w = room;
    int h = even(w / aspect);
    if (h > tall) {
        h = tall;
        w = std::min(room, even(h * aspect));
    }
    w = std::max(w, 2);
    h = std::max(h, 2);
    // Centred in the cell, with the offsets rounded down to even.
    const int x = cell.x() + evenDown((cell.width() - w) / 2);
    const int y = cell.y() + evenDown((cell.height() - h) / 2);
    return QRect(x, y, w, h);
}

QRect labelRect(const QRect &cell, QPoint wanted, QSize label)
{
    // The label shrinks to fit the cell, and its wanted position is clamped so it stays inside.
    const int w = evenDown(std::clamp(label.width(), 0, cell.width()));
    const int h = evenDown(std::clamp(label.height(), 0, cell.height()));
    const int x = std::clamp(evenDown(wanted.x()), cell.left(), cell.left() + cell.width() - w);
    const int y = std::clamp(evenDown(wanted.y()), cell.top(), cell.top() + cell.height() - h);
    return QRect(x, y, w, h);
}

std::vector<QRect> uncovered(const QRect &area, const std::vector<QRect> &covered)
{
    // Subtracts every covered rectangle from the area and returns the region's remaining
    // rectangles.
    QRegion left(area);
    for (const QRect &r : covered)
        left -= r;
    return {left.begin(), left.end()};
}
} // namespace mosaiclayout
