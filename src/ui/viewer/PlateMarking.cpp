/*
 * Pure rules for marking blur tracks: each function takes the track list, the shared marking state
 * or view geometry and returns a new value, and the caller applies it. Nothing here keeps state. A
 * draw gesture becomes a stored rectangle through normalizedRect and a frame-grid time through
 * frameTime, and endDraw uses both. Keyframe edits first pass plateMarkerTarget, which turns away
 * a KeyframeRef whose slot now holds another keyframe; then they copy the whole list and change
 * one rectangle. The toolbar data, row wrapping and placement functions give the overlay its bar
 * without touching widgets.
 */
#include "ui/viewer/PlateMarking.h"

#include "model/PlateGeometry.h"
#include "platform/drawing/SystemColors.h"

#include <algorithm>
#include <cmath>

namespace platemarking
{

namespace
{
// endDraw ignores a dragged rectangle whose width or height is at or below this many view points,
// so a 10 × 40 drag changes nothing.
constexpr double kPlateMinDrawSize = 10.0;

// Linear search over the whole list, all cameras included; the first match wins, and -1 means no
// track has that id.
int plateTrackIndexById(const std::vector<PlateTrack> &tracks, const QUuid &id)
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id)
            return int(i);
    return -1;
}

// The keyframe a marker names, when it is still the one it drew; -1 for the track otherwise.
std::pair<int, int> plateMarkerTarget(const std::vector<PlateTrack> &tracks, const KeyframeRef &ref)
{
    // The index is checked against the track's keyframe count before use, so a ref left over from
    // a longer list cannot read past the end.
    const int t = plateTrackIndexById(tracks, ref.trackID);
    if (t < 0 || ref.index < 0 || ref.index >= tracks[size_t(t)].keyframes.size())
        return {-1, -1};
    const PlateKeyframe &k = tracks[size_t(t)].keyframes[ref.index];
    // A keyframe added or removed earlier in the list shifts indices; comparing the time catches a
    // slot that now holds a different keyframe.
    if (!(k.time == ref.time))
        return {-1, -1};
    return {t, ref.index};
}

// The tracks with the rectangle of the keyframe a marker names replaced by `change(rect, ux, uy)`,
// where (ux, uy) is the drag in fractions of the picture (y up); none when the keyframe is gone or
// the picture has no size.
template <typename Change>
std::optional<std::vector<PlateTrack>> plateKeyframeDragged(const std::vector<PlateTrack> &tracks,
                                                            const KeyframeRef &ref, QSizeF delta, QSizeF fill,
                                                            Change change)
{
    // The list is copied only after the ref checks out. The `> 0` tests are negated so a NaN fill
    // size is refused as well, which keeps the divisions finite.
    const auto [t, k] = plateMarkerTarget(tracks, ref);
    if (t < 0 || !(fill.width() > 0) || !(fill.height() > 0))
        return std::nullopt;
    std::vector<PlateTrack> out = tracks;
    QRectF &r = out[size_t(t)].keyframes[size_t(k)].normalizedRect;
    // Deltas become fractions of the picture: a 30-point drag across a 600-point-wide fill gives
    // ux = 0.05.
    r = change(r, delta.width() / fill.width(), delta.height() / fill.height());
    return out;
}
} // namespace

// A NaN or infinite rate gives 1; otherwise the rate is rounded and clamped to [1, 1000000]. So
// 29.97 gives 30, 0.4 gives 1, and any negative rate gives 1.
int32_t frameRateScale(float fps)
{
    if (!std::isfinite(fps))
        return 1;
    const double r = std::round(double(fps)); // std::round goes half away from zero
    return int32_t(std::clamp(r, 1.0, 1000000.0));
}

// Re-expresses the playhead at the rounded rate's timescale (30 for 29.97), so times compared
// against keyframes sit on one frame grid.
MediaTime frameTime(const MediaTime &current, float fps)
{
    return current.convertScale(frameRateScale(fps));
}

// The index is taken in the whole list modulo 6, so position 7 is cyan. Markers, outlines and
// toolbar buttons all pass the same index, so a track keeps one colour everywhere.
QColor trackColor(size_t position)
{
    switch (position % 6) {
    case 0:
        return systemcolors::red();
    case 1:
        return systemcolors::cyan();
    case 2:
        return systemcolors::orange();
    case 3:
        return systemcolors::purple();
    case 4:
        return systemcolors::green();
    default:
        return systemcolors::yellow();
    }
}

// PlateGeometry maps into a rectangle whose origin is the picture's corner; the translation then
// moves it into the overlay's coordinates.
QRectF viewRect(const QRectF &stored, const QRectF &picture, QSizeF videoSize)
{
    return PlateGeometry::toPixels(stored, picture.size(), videoSize).translated(picture.topLeft());
}

// The inverse steps in reverse order: first move the view rectangle to the picture's origin, then
// convert to stored fractions.
QRectF normalizedRect(const QRectF &view, const QRectF &picture, QSizeF videoSize)
{
    return PlateGeometry::fromPixels(view.translated(-picture.topLeft()), picture.size(), videoSize);
}

// Points (50, 80) and (20, 10) give x 20, y 10, width 30, height 70, whichever point came first.
QRectF dragRect(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::fabs(b.x() - a.x()),
                  std::fabs(b.y() - a.y()));
}

DrawResult endDraw(const std::vector<PlateTrack> &tracks, const MarkingState &state, const DrawInput &in,
                   const std::function<QUuid()> &newId)
{
    // The result starts as copies of the inputs, so an early return reports changed = false with
    // tracks and state untouched.
    DrawResult out;
    out.tracks = tracks;
    out.state = state;
    // The test is `<=`, so a rectangle exactly 10 points wide or tall is still refused.
    if (in.viewRect.width() <= kPlateMinDrawSize || in.viewRect.height() <= kPlateMinDrawSize)
        return out;
    const QRectF n = normalizedRect(in.viewRect, in.picture, in.videoSize);
    const MediaTime t = frameTime(in.currentTime, in.frameRate);
    int target = -1;
    // Choosing the track: first the active track if it belongs to this camera, then the camera's
    // last track (scanned from the end). After "New Plate" both are skipped and a new track is
    // made below.
    if (!state.wantsNewPlate) {
        if (state.activeTrackID)
            for (size_t i = 0; i < tracks.size() && target < 0; ++i)
                if (tracks[i].id == *state.activeTrackID && tracks[i].cameraLabel == in.camera)
                    target = int(i);
        if (target < 0)
            for (size_t i = tracks.size(); i-- > 0 && target < 0;)
                if (tracks[i].cameraLabel == in.camera)
                    target = int(i);
    }
    if (target >= 0) {
        PlateTrack &track = out.tracks[size_t(target)];
        // Half a frame at the rounded rate, e.g. 0.5 / 30 ≈ 0.0167 s. The first numeric keyframe
        // within it is overwritten, so redrawing on the same frame never stacks duplicates.
        const double tolerance = 0.5 / frameRateScale(in.frameRate);
        auto same = std::find_if(track.keyframes.begin(), track.keyframes.end(), [&](const PlateKeyframe &k) {
            return k.time.isNumeric() && std::fabs(k.time.seconds() - t.seconds()) <= tolerance;
        });
        if (same != track.keyframes.end())
            *same = PlateKeyframe{n, t};
        else
            track.keyframes.push_back(PlateKeyframe{n, t});
        out.state.activeTrackID = track.id;
    } else {
        PlateTrack track;
        track.id = newId();
        track.cameraLabel = in.camera;
        // With no segment under the playhead, the track gets a fresh identifier from newId, as the
        // track id does.
        track.segmentID = in.currentSegmentID ? *in.currentSegmentID : newId();
        track.shape = state.pendingBlurShape;
        track.keyframes = {PlateKeyframe{n, t}};
        out.state.activeTrackID = track.id;
        out.tracks.push_back(std::move(track));
    }
    // Any draw that counts ends the "New Plate" request, so the next draw extends the track just
    // made.
    out.state.wantsNewPlate = false;
    out.changed = true;
    return out;
}

QString hintText(const MarkingState &state)
{
    if (state.wantsNewPlate)
        return QStringLiteral("Draw to create new plate \u00b7 \u2190 \u2192 to step frames");
    if (!state.activeTrackID)
        return QStringLiteral(
            "Draw to mark plate \u00b7 'New Plate' to track multiple plates \u00b7 \u2190 \u2192 to step");
    return QStringLiteral("Draw rect to add keyframe \u00b7 S to Stamp KF \u00b7 \u2190 \u2192 to step");
}

// Uses a strict `<`, where endDraw's replacement test uses `<=`; a keyframe or frame without a
// numeric time never shows a marker.
bool markerVisible(const MediaTime &keyframeTime, const MediaTime &frame, float frameRate)
{
    if (!keyframeTime.isNumeric() || !frame.isNumeric())
        return false;
    return std::fabs(keyframeTime.seconds() - frame.seconds()) < 0.5 / frameRateScale(frameRate);
}

std::optional<std::vector<PlateTrack>> moveKeyframe(const std::vector<PlateTrack> &tracks,
                                                    const KeyframeRef &ref, QSizeF delta, QSizeF fill)
{
    // The upper bound is applied before the floor, so a rectangle wider than the frame (width 1.2)
    // gets min(x, -0.2) and then settles at 0.
    return plateKeyframeDragged(tracks, ref, delta, fill, [](const QRectF &r, double ux, double uy) {
        const double x = std::max(std::min(r.x() + ux, 1.0 - r.width()), 0.0);
        const double y = std::max(std::min(r.y() - uy, 1.0 - r.height()), 0.0);
        return QRectF(x, y, r.width(), r.height());
    });
}

std::optional<std::vector<PlateTrack>> resizeKeyframe(const std::vector<PlateTrack> &tracks,
                                                      const KeyframeRef &ref, QSizeF delta, QSizeF fill)
{
    // The height grows by uy while y drops by uy, so y + height (the upper edge, with y up) stays
    // put as long as y is above 0. The width grows with ux from a fixed x.
    return plateKeyframeDragged(tracks, ref, delta, fill, [](const QRectF &r, double ux, double uy) {
        const double w = std::max(r.width() + ux, 0.01);
        const double y = std::max(r.y() - uy, 0.0);
        const double h = std::max(r.height() + uy, 0.005);
        return QRectF(r.x(), y, w, h);
    });
}

std::optional<DeleteResult> deleteKeyframe(const std::vector<PlateTrack> &tracks, const KeyframeRef &ref,
                                           const std::optional<QUuid> &activeTrackID)
{
    // The same stale-ref check as the drag edits; a stale marker deletes nothing and returns
    // nullopt.
    const auto [t, k] = plateMarkerTarget(tracks, ref);
    if (t < 0)
        return std::nullopt;
    DeleteResult out{tracks, activeTrackID};
    auto &keyframes = out.tracks[size_t(t)].keyframes;
    keyframes.erase(keyframes.begin() + k);
    // A track left with no keyframes is removed. The selection is cleared only when it named that
    // track, so another track's selection survives.
    if (keyframes.empty()) {
        if (activeTrackID && *activeTrackID == ref.trackID)
            out.activeTrackID.reset();
        out.tracks.erase(out.tracks.begin() + t);
    }
    return out;
}

// Resizing grows the box about its centre, so each side moves by half the offset. A 100 × 40 box
// with offset (-90, -30) becomes max(10, 20) × max(10, 14) = 20 × 14.
QRectF markerBox(const QRectF &r, bool moving, bool resizing, QSizeF offset)
{
    const QPointF c = r.center() + (moving ? QPointF(offset.width(), offset.height()) : QPointF());
    QSizeF s = r.size();
    if (resizing)
        s = QSizeF(std::max(r.width() + offset.width(), 20.0), std::max(r.height() + offset.height(), 14.0));
    return QRectF(c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height());
}

// Singular only at exactly 1: (1, 0) gives "1 plate, 0 keyframes".
QString countsText(long long plates, long long keyframes)
{
    return QStringLiteral("%1 plate%2, %3 keyframe%4")
        .arg(plates)
        .arg(plates == 1 ? QString() : QStringLiteral("s"))
        .arg(keyframes)
        .arg(keyframes == 1 ? QString() : QStringLiteral("s"));
}

namespace
{

// Rows filled in order, each as full as `inner` lets it be: the fewest rows there can be.
std::vector<int> filledRows(const std::vector<int> &widths, int inner, int spacing)
{
    // Greedy filling: an item starts a new row when adding it would pass `inner`. The `count > 0`
    // test places an item wider than `inner` on a row alone. Widths 50, 50, 50 with inner 120 and
    // spacing 8 reach 108 after two, and 166 is too wide, so the rows are [2, 1].
    std::vector<int> rows;
    int used = 0, count = 0;
    for (const int w : widths) {
        if (count > 0 && used + spacing + w > inner) {
            rows.push_back(count);
            used = count = 0;
        }
        used += (count > 0 ? spacing : 0) + w;
        ++count;
    }
    if (count > 0)
        rows.push_back(count);
    return rows;
}

} // namespace

// A binary search finds the narrowest width, between the widest item and `inner`, that still needs
// no more rows than greedy filling at `inner`. Five items of 50 with spacing 8 and inner 230 fill
// greedily as [4, 1]. Width 166 still gives two rows, [3, 2], while 165 needs three, so the answer
// is [3, 2].
std::vector<int> wrapRows(const std::vector<int> &widths, int inner, int spacing)
{
    const std::vector<int> fewest = filledRows(widths, inner, spacing);
    const int widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    // When some item alone fills the width, the search range would be empty, so the greedy rows
    // are returned.
    if (widest >= inner)
        return fewest;
    // The narrowest row width that still needs no more rows: filling rows that wide shares the
    // items out as evenly as they go.
    int narrow = widest, wide = inner;
    // filledRows at `wide` never needs more rows than `fewest`, and fewer rows only come with more
    // width, so the loop narrows to the smallest such width.
    while (narrow < wide) {
        const int mid = narrow + (wide - narrow) / 2;
        if (filledRows(widths, mid, spacing).size() <= fewest.size())
            wide = mid;
        else
            narrow = mid + 1;
    }
    return filledRows(widths, narrow, spacing);
}

QPointF toolbarPlace(QSizeF tile, QSizeF bar, const std::vector<QRectF> &keepClear)
{
    // The bar is centred across and rounded to whole points. Its top may go no lower than tile
    // height minus bar height, but never above 4, so a bar taller than the tile still starts at 4.
    const double x = std::round(tile.width() / 2 - bar.width() / 2);
    const int lowest = std::max(4, int(std::floor(tile.height() - bar.height())));
    // The wanted top puts the bar's middle 46 points down: a 24-point bar wants y = 34, clamped
    // into [4, lowest].
    const double wanted = std::clamp(std::round(46 - bar.height() / 2), 4.0, double(lowest));
    // Each pass tries one fewer mark from the end of keepClear, so the least important marks are
    // given up first. An empty list skips the loop and returns the wanted height.
    for (size_t kept = keepClear.size(); kept > 0; --kept) {
        std::optional<int> best;
        for (int y = 4; y <= lowest; ++y) {
            const QRectF place(x, y, bar.width(), bar.height());
            const bool clear = std::none_of(
                keepClear.begin(), keepClear.begin() + std::ptrdiff_t(kept),
                [&](const QRectF &mark) { return place.intersects(mark.adjusted(-2, -2, 2, 2)); });
            // Each mark is padded by 2 points. On equal distance the strict `<` keeps the earlier,
            // higher y.
            if (clear && (!best || std::abs(y - wanted) < std::abs(*best - wanted)))
                best = y;
        }
        if (best)
            return {x, double(*best)};
    }
    return {x, wanted};
}

Toolbar toolbar(const std::vector<PlateTrack> &tracks, const QString &camera, const MarkingState &state)
{
    // Tint flags come straight from the shared state, so every tile's bar shows the same pending
    // shape and "New Plate" request.
    Toolbar bar;
    bar.newPlateTinted = state.wantsNewPlate;
    bar.rectangleTinted = state.pendingBlurShape == BlurShape::rectangle;
    bar.ellipseTinted = state.pendingBlurShape == BlurShape::ellipse;
    long long keyframes = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const PlateTrack &t = tracks[i];
        if (t.cameraLabel != camera)
            continue;
        TrackButton b;
        b.id = t.id;
        // Buttons are made only for this camera's tracks, but their number and colour come from
        // the index in the whole list, so a tile may show #1 and #3.
        b.position = i;
        b.number = QStringLiteral("#%1").arg(qulonglong(i + 1));
        b.keyframes = QStringLiteral("(%1 kf)").arg(qulonglong(t.keyframes.size()));
        b.shapeSymbol =
            t.shape == BlurShape::ellipse ? QStringLiteral("oval.portrait") : QStringLiteral("rectangle");
        b.color = trackColor(i);
        b.active = state.activeTrackID && *state.activeTrackID == t.id;
        keyframes += (long long)t.keyframes.size();
        bar.tracks.push_back(b);
    }
    bar.counts = countsText((long long)bar.tracks.size(), keyframes);
    // The active track is looked up in the whole list, not only this camera's tracks, to enable
    // Stamp, Delete and First/Last.
    const int active = state.activeTrackID ? plateTrackIndexById(tracks, *state.activeTrackID) : -1;
    if (active >= 0) {
        bar.stampEnabled = true;
        bar.deleteShown = true;
        // Only numeric keyframe times count for First and Last; a track without one leaves them
        // disabled.
        std::vector<MediaTime> times;
        for (const PlateKeyframe &k : tracks[size_t(active)].keyframes)
            if (k.time.isNumeric())
                times.push_back(k.time);
        if (!times.empty()) {
            const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
            bar.firstTime = *lo;
            bar.lastTime = *hi;
            bar.firstLastEnabled = true;
        }
    }
    return bar;
}

std::vector<PreviewShape> previewShapes(const std::vector<PlateTrack> &tracks, const QString &activeCamera,
                                        const MediaTime &currentTime, float frameRate, const QRectF &picture,
                                        QSizeF videoSize)
{
    // Tracks of other cameras are skipped, and a track whose rect() has no value at this frame
    // adds no shape, so the output can be shorter than the camera's track list.
    std::vector<PreviewShape> out;
    const MediaTime t = frameTime(currentTime, frameRate);
    for (const PlateTrack &track : tracks) {
        if (track.cameraLabel != activeCamera)
            continue;
        if (const std::optional<QRectF> r = track.rect(t))
            out.push_back({viewRect(*r, picture, videoSize), track.shape});
    }
    return out;
}

} // namespace platemarking
