#pragma once

#include "model/EditSegment.h"
#include "model/PlateTrack.h"
#include "ui/timeline/TimelineMapping.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

// Where the video track's blocks, badges, handles and markers go, and how they look, as plain
// values the widget paints. Pure; W is the track width, H its height (56).
namespace videotrack
{

constexpr double kTrackHeight = 56;

// The six camera colours (Left Pillar yellow), grey for any other label.
QColor cameraColor(const QString &label);
// "F", "R", "LR", "RR", "LP", "RP"; any other label its first character.
QString cameraShortLabel(const QString &label);
// "%g" + "x"; empty at exactly 1 (no badge).
QString speedText(float speed);
// cyan below 1, yellow below 3, orange below 6, red from 6.
QColor speedColor(float speed);

enum class CameraLabelStyle { none, shortLabel, full };

struct Block {
    int index = 0;
    double x = 0;          // left edge, inset included
    double frameWidth = 4; // never under 4
    double visibleWidth = 0;
    QColor color;
    CameraLabelStyle labelStyle = CameraLabelStyle::none;
    QString labelText;
    bool plateBadge = false;
    QString speedBadge; // empty: none
    QColor speedBadgeColor;
    bool replay = false;
    std::optional<double> replaySymbolSize; // 12 or 9 points; none: no symbol
    // The next block is drawn on the same whole point and at least as wide, so it covers this
    // one: its picture would never be seen, and is neither drawn nor asked for. Many short
    // segments share a point; of those only the last shows.
    bool covered = false;
};
// The whole point a block is drawn at (its left edge rounded).
double drawnLeft(const Block &block);
// One block per segment in list order.
std::vector<Block> blocks(const TimelineMapping &mapping, const std::vector<PlateTrack> &plates, double W);

// The filmstrip of a block: tiles of width max(h * 16 / 9, 1) from the block's left edge, at
// least one; the last runs past the block and is clipped.
struct Tiles {
    double tileWidth = 1;
    int count = 1;
};
Tiles filmstripTiles(double blockWidth, double blockHeight);

// Whether a timeline time is inside what the track shows (always, unless zoomed in).
bool shownOnTrack(const TimelineMapping &mapping, double seconds);

// The In/Out layer; none when neither point is set. Zoomed in, an edge outside the window gets no
// handle.
struct InOutLayer {
    std::optional<QRectF> shadeBefore, shadeAfter;
    QRectF tint;
    std::optional<double> inHandleX, outHandleX; // the handle's centre line
};
std::optional<InOutLayer> inOutLayer(const TimelineMapping &mapping, const std::optional<MediaTime> &in,
                                     const std::optional<MediaTime> &out, double W, double H);

// A trim handle: its hit frame (12 x 56) in track coordinates.
struct TrimHandle {
    int segment = 0;
    bool trailing = false;
    QRectF frame;
    QColor color;
};
// The handles of trim mode, leading before trailing per segment; none on a replay or on the
// side of a segment that touches one.
std::vector<TrimHandle> trimHandles(const TimelineMapping &mapping, double W);
// The handle under a point: the last one whose frame holds it (handles drawn later win).
std::optional<TrimHandle> trimHandleAt(const std::vector<TrimHandle> &handles, const QPointF &point);

struct CutMarker {
    int segment = 0; // the segment that begins at the cut
    double x = 0;
    bool replayCut = false;
};
std::vector<CutMarker> cutMarkers(const TimelineMapping &mapping, double W);

// The left edge of a badge 80 points wide standing over x: max(0, min(x - 40, W - 80)).
double badgeLeft(double x, double W);

} // namespace videotrack
