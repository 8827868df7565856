#pragma once

#include "model/BlurShape.h"
#include "model/PlateKeyframe.h"
#include "platform/Json.h"
#include "platform/MediaTime.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// A blur track: hides a licence plate or a face in the picture of one camera, within one edit
// segment, along keyframed rectangles. Keyframes stay in the order the marking tool keeps
// them (by time after each stamp). Plain value, identified by `id`; no hash. The keyframes are
// implicitly shared: copying a track (snapshots, the timeline's inputs, undo states) copies a
// pointer, and a list is copied only when one copy is changed.
using PlateKeyframes = QList<PlateKeyframe>;

struct PlateTrack {
    QUuid id;
    QString cameraLabel;
    QUuid segmentID;
    BlurShape shape;
    PlateKeyframes keyframes;

    // The normalised blur rectangle at a timeline time, or nullopt for no blur then. Times
    // compare as seconds. One keyframe blurs within 0.5 s of its time; several show the first
    // rectangle from 0.02 s before the first keyframe, interpolate linearly between
    // consecutive keyframes (sorted by time, stable) and stop exactly at the last. Keyframes
    // whose time is not numeric (invalid on disk) take no part.
    std::optional<QRectF> rect(const MediaTime &at) const;

    // A copy whose keyframes are cleaned of near-duplicates: in stored order, a keyframe
    // within 0.02 s of one already kept replaces it in its place; nothing is sorted. A list with
    // nothing to clean (the usual case: the marking tool keeps them apart) is shared, not copied.
    PlateTrack deduplicatingKeyframes() const;

    // {"id", "cameraLabel", "segmentID", "shape", "keyframes"}; identifiers upper case.
    OrderedJson toJson() const;
    // "id", "cameraLabel" and "segmentID" required; "shape" absent or null is rectangle and any
    // other text than "rectangle" or "ellipse" fails; "keyframes" absent or null is empty, and
    // one malformed keyframe fails the track.
    static std::optional<PlateTrack> fromJson(const Json &value);

    static OrderedJson toJson(const std::vector<PlateTrack> &tracks);
    // Whether the tracks' JSON holds only finite numbers (the keyframes' rectangles are the only
    // numbers that can be non-finite), without building it: cheap for tracks of any length.
    static bool isEncodable(const std::vector<PlateTrack> &tracks);
    // One track that fails fails the list; a value that is not an array fails too.
    static std::optional<std::vector<PlateTrack>> listFromJson(const Json &value);

    friend bool operator==(const PlateTrack &, const PlateTrack &) = default;
};
