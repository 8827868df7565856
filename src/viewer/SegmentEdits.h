#pragma once

#include "viewer/EditState.h"

#include <QString>
#include <QUuid>

// The edits that change the segment list at the playhead or at a chosen segment, as pure
// functions over an EditState. They record no undo step and save nothing: the viewer model
// does both around them. The playhead is a timeline time; "the segment at the playhead" is the
// first segment whose source range holds the playhead's source time.
class SegmentEdits
{
  public:
    SegmentEdits() = delete;

    // A normal segment from source zero, open to the end of the source, at speed 1.
    static EditSegment openSegment(const QString &camera);

    // Splits the segment at the playhead there; nothing within 0.01 s of its start or of an
    // explicit end. Returns whether the list changed. The first part keeps the identifier.
    static bool split(EditState &state, const MediaTime &playhead);
    // Puts the playhead's segment (within 0.01 s of its start) or the rest of it (split there)
    // on a camera. Returns false when no segment holds the playhead.
    static bool switchCamera(EditState &state, const MediaTime &playhead, const QString &camera);
    // Puts one segment on a camera; false when no segment has the identifier.
    static bool setCamera(EditState &state, const QUuid &id, const QString &camera);
    // Inserts a replay of [from, to) at the playhead: before or after the playhead's segment
    // when the playhead is within 0.01 s of its start or explicit end, else splitting it around
    // the replay; appended when no segment holds the playhead.
    static void insertReplay(EditState &state, const MediaTime &playhead, const QString &camera,
                             const MediaTime &from, const MediaTime &to, float speed);
    // Removes a segment (never the last one). A removed normal segment's range goes to the
    // nearest normal neighbour only when that neighbour joins it in source time, so footage
    // that an earlier delete took out never comes back. False when nothing was removed.
    static bool deleteSegment(EditState &state, const QUuid &id);
};
