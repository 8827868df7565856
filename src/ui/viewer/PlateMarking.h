#pragma once

#include "model/BlurShape.h"
#include "model/PlateTrack.h"
#include "platform/MediaTime.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// The rules of the plate and face marking tools as pure functions over the blur tracks and the
// viewer's marking state: the frame grid, the one mapping between stored rectangles and the
// picture on screen, drawing, the keyframe markers' edits, the tool bar's items and the hint.
// The overlay widget only paints what these return and feeds them pointer positions.
namespace platemarking
{

// The marking state the viewer keeps (presentation state, GUI thread).
struct MarkingState {
    std::optional<QUuid> activeTrackID;
    bool wantsNewPlate = false;
    BlurShape pendingBlurShape = BlurShape::rectangle;
};

// round(fps), halves away from zero, at least 1 (a non-finite rate counts 1).
int32_t frameRateScale(float fps);
// The playhead on the frame grid: the time at timescale round(fps), halves away from zero.
MediaTime frameTime(const MediaTime &current, float fps);

// The colour of the track at `position` of the event's list (all cameras): red, cyan, orange,
// purple, green, yellow, repeating.
QColor trackColor(size_t position);

// Where a stored rectangle (fractions of the frame, origin lower left, y up) lies in view
// coordinates, for a picture shown at `picture` (the video's displayed rectangle in the view)
// of a video of `videoSize`. Goes through PlateGeometry, the mapping the exports blur with, so a
// rectangle drawn over an object is the one blurred. normalizedRect is its exact inverse.
QRectF viewRect(const QRectF &stored, const QRectF &picture, QSizeF videoSize);
QRectF normalizedRect(const QRectF &view, const QRectF &picture, QSizeF videoSize);

// The rectangle between two points of a drag, whichever way it went.
QRectF dragRect(QPointF start, QPointF end);

// A finished draw gesture on the picture of `camera`.
struct DrawInput {
    QRectF viewRect; // the dragged rectangle, view coordinates
    QRectF picture;
    QSizeF videoSize;
    QString camera;
    MediaTime currentTime;
    float frameRate = 0;
    std::optional<QUuid> currentSegmentID; // the segment under the playhead
};
struct DrawResult {
    bool changed = false; // false: too small, nothing happens but the drag points are cleared
    std::vector<PlateTrack> tracks;
    MarkingState state;
};
// Adds the drawn rectangle as a keyframe at the playhead's frame: to the active track when it is
// of this camera, else to the camera's last track, or to a new track (after "New Plate", or when
// the camera has none). A keyframe within half a frame is replaced instead. A rectangle of 10
// points or less either way changes nothing. `newId` makes the identifiers of new tracks (and of
// the segment when none is under the playhead).
DrawResult endDraw(const std::vector<PlateTrack> &tracks, const MarkingState &state, const DrawInput &in,
                   const std::function<QUuid()> &newId);

// The one-line hint under the picture.
QString hintText(const MarkingState &state);

// Whether a keyframe's marker shows on the frame at `frame` (a frame time): less than half a frame
// away.
bool markerVisible(const MediaTime &keyframeTime, const MediaTime &frame, float frameRate);

// One keyframe as a marker saw it when it was drawn. Edits find the track again by its id and
// act only when the keyframe at `index` is still the one drawn (same time), so a marker left
// over from an older list never changes another keyframe.
struct KeyframeRef {
    QUuid trackID;
    int index = -1;
    MediaTime time;
};

// A move by (dx, dy) view points on a picture of `fill` points: x and y kept inside the frame
// (upper bound first), size unchanged. nullopt when the reference is stale.
std::optional<std::vector<PlateTrack>> moveKeyframe(const std::vector<PlateTrack> &tracks,
                                                    const KeyframeRef &ref, QSizeF delta, QSizeF fill);
// A resize from the lower right corner by (dx, dy) view points: the upper left corner stays;
// width at least 0.01, height at least 0.005, y at least 0.
std::optional<std::vector<PlateTrack>> resizeKeyframe(const std::vector<PlateTrack> &tracks,
                                                      const KeyframeRef &ref, QSizeF delta, QSizeF fill);
// Removes the keyframe; a track left without keyframes goes too, and the selection with it when
// it was the selected one.
struct DeleteResult {
    std::vector<PlateTrack> tracks;
    std::optional<QUuid> activeTrackID;
};
std::optional<DeleteResult> deleteKeyframe(const std::vector<PlateTrack> &tracks, const KeyframeRef &ref,
                                           const std::optional<QUuid> &activeTrackID);

// The marker box while a drag runs: moved by the offset, or grown by it from its centre (at
// least 20 × 14 points) while resizing.
QRectF markerBox(const QRectF &rect, bool moving, bool resizing, QSizeF offset);

// The tool bar's items for the tile of `camera`, as data.
struct TrackButton {
    QUuid id;
    size_t position = 0; // in the whole list; its number is position + 1
    QString number;      // "#n"
    QString keyframes;   // "(k kf)"
    QString shapeSymbol; // "oval.portrait" or "rectangle"
    QColor color;
    bool active = false;
    friend bool operator==(const TrackButton &, const TrackButton &) = default;
};
struct Toolbar {
    bool newPlateTinted = false;
    bool rectangleTinted = false;
    bool ellipseTinted = false;
    std::vector<TrackButton> tracks;
    bool firstLastEnabled = false;
    bool stampEnabled = false;
    bool deleteShown = false;
    QString counts;
    std::optional<MediaTime> firstTime, lastTime; // of the active track's keyframes, by time
    friend bool operator==(const Toolbar &, const Toolbar &) = default;
};
Toolbar toolbar(const std::vector<PlateTrack> &tracks, const QString &camera, const MarkingState &state);
// "n plate(s), k keyframe(s)".
QString countsText(long long plates, long long keyframes);

// How a tile too narrow for the full bar wraps its items (of `widths`, `spacing` apart) into
// rows at most `inner` wide: as few rows as fit, each item whole, and the widest row as narrow
// as those rows allow (six like items that need two rows go three and three, so the bar stays
// narrow). The number of items in each row; an item wider than `inner` has a row of its own.
std::vector<int> wrapRows(const std::vector<int> &widths, int inner, int spacing);

// Where the tool bar of `bar` size goes on a tile of `tile` size (its top-left corner): centred
// across, its middle 46 points from the top, or the nearest height that covers none of the
// tile's marks in `keepClear` (most important first). When no height clears them all, the
// least important ones are given up first; when none clears even the first, it stays at the
// height it wants. Always 4 points or more from the top edge, and inside the tile where it fits.
QPointF toolbarPlace(QSizeF tile, QSizeF bar, const std::vector<QRectF> &keepClear);

// The read-only preview with marking off: one shape per track of the active camera that has a
// rectangle on the frame, in list order, in view coordinates.
struct PreviewShape {
    QRectF rect;
    BlurShape shape;
};
std::vector<PreviewShape> previewShapes(const std::vector<PlateTrack> &tracks, const QString &activeCamera,
                                        const MediaTime &currentTime, float frameRate, const QRectF &picture,
                                        QSizeF videoSize);

} // namespace platemarking
