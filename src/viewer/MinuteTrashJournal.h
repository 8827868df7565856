#pragma once

#include "model/EditSegment.h"
#include "model/InOutPointStore.h"
#include "model/MinuteDurations.h"
#include "model/PlateTrack.h"
#include "model/TrashUndoSnapshot.h"
#include "viewer/EditState.h"
#include "viewer/MinuteTrash.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class EventSidecarStore;
class UserDefaults;

// What makes a minute trash safe to stop at any point: the journal kept in the trash snapshot,
// the settling of a trash the program did not finish (at the next open of the event), the
// remap of a stored edit that did not reach the disk, and which edit a recovery leaves.
//
// Functions marked "blocks" touch the disk and run on workers; the rest are pure or read the
// stores (GUI thread).
namespace minutetrash
{

// The edit of an event as its stores hold it (absent parts as absent).
struct StoredEdit {
    std::optional<std::vector<EditSegment>> segments;
    std::optional<std::vector<PlateTrack>> plates;
    std::optional<InOutPointStore::Points> points;
};
StoredEdit loadStoredEdit(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &folder);
// A digest of the stored form (hex SHA-256): equal digests, equal stored edits.
QString editDigest(const StoredEdit &edit);
QString storedEditDigest(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &folder);
// The edit as the viewer loads it: without stored segments, one open segment on the fallback
// camera.
EditState editStateOf(const StoredEdit &edit, const QString &fallbackCamera);
// Writes the segments, the points (only those present in `edit`) and the blur tracks.
void saveStoredEdit(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &folder,
                    const EditState &edit);

// This process, as a journal names its owner: boot, process id and start time. Read once.
QString processToken();
// Whether the process a token names still runs on this boot. Blocks (reads /proc).
bool processRuns(const QString &token);
// Whether a journal is of a trash nobody will finish: not ended, and its process gone (or this
// process, when no trash of the event runs here). Blocks.
bool isInterrupted(const TrashUndoSnapshot::Journal &journal, bool runningHere);
// The same for a recovery's journal.
bool isInterrupted(const TrashUndoSnapshot::Recovery &recovery, bool runningHere);

// The journal written before the first file of a trash moves.
TrashUndoSnapshot::Journal startJournal(const QStringList &minuteKeys, const MinuteDurations &durations,
                                        const QString &editBefore,
                                        const std::vector<MinuteFilesToTrash> &minutes);

// Settles the files of an interrupted trash as the trash would have left them: a minute whose
// files all went is trashed (its paths found through the .trashinfo files that name them); a
// minute of which some went and some stayed gets its files back (a minute goes whole or not at
// all); a .trashinfo that names one of the trash's files without the file beside it (written
// just before the program stopped) is removed. Never replaces anything. Blocks.
TrashOutcome settleInterruptedMove(const TrashUndoSnapshot &pending, const QString &folder);
// The journal written before the first file of a recovery comes back: the files the plan brings
// back and those back already (so a later recovery still knows them).
TrashUndoSnapshot::Recovery startRecoveryJournal(const RecoveryPlan &plan);
// Finishes an interrupted recovery: the journal's files still in the Trash come back (as
// planRecovery would take them, never replacing anything); those back already count as
// recovered. Nothing without a journal. Blocks.
RecoverOutcome finishInterruptedRecovery(const TrashUndoSnapshot &snapshot, const QString &folder);

// The snapshot once the files are settled (in-process or at a later open): the minutes trashed
// before it and those that went, with their paths; the journal ended with the minutes that
// went. nullopt when no minute is trashed at all.
std::optional<TrashUndoSnapshot> settledSnapshot(const TrashUndoSnapshot &pending,
                                                 const TrashOutcome &outcome);

// The stored edit carried over to the shorter event when the trash's remap never reached the
// disk: the stored edit is still the one the trash started from and its minutes are gone.
// nullopt when there is nothing to do. `stored` is the edit as loaded (any source duration).
std::optional<EditState> unlandedRemap(const TrashUndoSnapshot &snapshot, const QString &storedDigest,
                                       const EditState &stored, const QStringList &availableKeys,
                                       const QString &fallbackCamera);

// The edit a recovery that brought every trashed minute back leaves: the snapshot's own edit
// (carried over the minutes it was made without) while the stored edit is the one the latest
// trash left; once the user changed it, the stored edit carried over the minutes that came
// back, so the latest work is never dropped for an older one.
EditState recoveredEdit(const TrashUndoSnapshot &snapshot, const QString &storedDigest,
                        const EditState &stored, const QStringList &keysAfter,
                        const MinuteDurations &durations, const QString &fallbackCamera);

// A test aid: called at each step of a trash's file work ("stored" once the undo record is on
// disk, "info" once the n-th file's .trashinfo is written, "moved" once the n-th file is in the
// Trash) and of a recovery's ("back" once the n-th file is back from the Trash); n counts from
// 1. Set before any trash starts; none by default.
using StepHook = std::function<void(const QString &step, int n)>;
void setStepHook(StepHook hook);
void reachStep(const QString &step, int n);

} // namespace minutetrash
