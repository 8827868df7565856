/*
 * Applies one move or one removal to every per-event store in turn. Each store is a temporary over
 * the same defaults and sidecar store, so nothing is kept between calls.
 */
#include "model/EventRecords.h"

#include "model/ClipCustomNameStore.h"
#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventSidecarStore.h"
#include "model/EventTagStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"

void eventrecords::move(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &from, const QString &to)
{
    ClipCustomNameStore(defaults, sidecar).moveCustomName(from, to);
    EventTagStore(defaults, sidecar).moveTags(from, to);
    EventNotesStore(defaults, sidecar).moveNotes(from, to);
    EditSegmentStore(defaults, sidecar).move(from, to);
    InOutPointStore(defaults, sidecar).move(from, to);
    PlateTrackStore(defaults, sidecar).move(from, to);
    LUTEventStore(defaults, sidecar).move(from, to);
    // moveCache does nothing once the old key has no cache, missing or guard entry, so calling it
    // again after the stores' own moves is harmless.
    sidecar.moveCache(from, to);
}

void eventrecords::remove(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &folder)
{
    ClipCustomNameStore(defaults, sidecar).removeCustomName(folder);
    EditSegmentStore(defaults, sidecar).remove(folder);
    InOutPointStore(defaults, sidecar).remove(folder);
    PlateTrackStore(defaults, sidecar).remove(folder);
    LUTEventStore(defaults, sidecar).remove(folder);
    // Tags are forgotten by storing an empty list through the tag store's setter.
    EventTagStore(defaults, sidecar).setTags({}, folder);
    EventNotesStore(defaults, sidecar).removeNotes(folder);
}
