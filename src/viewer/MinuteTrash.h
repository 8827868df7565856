#pragma once

#include "model/CameraSources.h"
#include "model/EditSegment.h"
#include "model/MinuteDurations.h"
#include "model/PlateTrack.h"
#include "model/TrashUndoSnapshot.h"
#include "platform/MediaTime.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// Moving whole minutes of an event's footage to the Trash and bringing them back: the minute
// list with what the current work uses of each minute, the file moves (workers) and the rules
// for the undo snapshot. The dialog and the developer tool both run these, so a minute is
// trashed and recovered the same way from either.
//
// Functions marked "blocks" touch the disk and run on workers; the rest are pure.
namespace minutetrash
{

// One minute of the event.
struct MinuteRow {
    QString id; // the minute key "yyyy-MM-dd_HH-mm"
    int segmentNumber = 0;
    QStringList urls; // every camera's file of the minute in the folder, by file name
    qint64 totalSize = 0;
    bool hasInOut = false;
    bool hasEdit = false;
    bool hasPlate = false;
    bool hasAudio = false;
    // The edit plays some of the minute: a segment of a changed edit does, and an event without
    // an edit (no segments, or one open segment over the whole footage at 1x) plays every minute
    // unless In and Out mark the part it uses. No badge of its own.
    bool isPlayed = false;
    bool inUse() const { return hasInOut || hasEdit || hasPlate || isPlayed; }
};

// What the work of the open event refers to, copied on the GUI thread.
struct WorkInputs {
    QStringList minuteKeys; // ascending
    MinuteDurations durations;
    std::vector<EditSegment> segments;
    MediaTime sourceDuration;
    MediaTime duration; // of the edit timeline
    std::optional<MediaTime> inPoint, outPoint;
    std::vector<PlateTrack> plateTracks;
    bool hasAudio = false;
};

// Each minute's camera files as the viewer resolved them (files in sub-folders included): minute
// key -> paths sorted by file name; every available minute key is present, also without files.
std::map<QString, QStringList> minuteFilesOf(const CameraSources &sources);
// Minute key -> every regular video file (mp4, mov) whose name starts with the key in the folders
// the minute's files live in (the event folder when it has none), by file name, and their total
// size: a camera file the viewer does not show (a "-cabin.mp4") goes with its minute too, a
// symbolic link does not. A minute without such a file is left out. Blocks.
struct MinuteFiles {
    QStringList paths;
    qint64 size = 0;
};
std::map<QString, MinuteFiles> statMinuteFiles(const std::map<QString, QStringList> &files,
                                               const QString &folder = QString());
// statMinuteFiles(minuteFilesOf(CameraSources::resolve(folder))). Blocks.
std::map<QString, MinuteFiles> listMinuteFiles(const QString &folder);

// The rows, one per minute key. Every flag compares in source time: a minute is used by an edit
// when an edited segment's own source range overlaps it, by In/Out when the source under the
// In-to-Out range of the timeline overlaps it, by a plate when a keyframe's source time lies in
// it (ends included), and is played when the edit plays some of it (see MinuteRow::isPlayed).
std::vector<MinuteRow> buildRows(const WorkInputs &work, const std::map<QString, MinuteFiles> &files);
// The rows that are not in use.
QSet<QString> defaultSelection(const std::vector<MinuteRow> &rows);
bool selectionContainsWork(const std::vector<MinuteRow> &rows, const QSet<QString> &selected);
// Whether some minute with files stays in the event folder when the selection goes.
bool leavesAMinute(const std::vector<MinuteRow> &rows, const QSet<QString> &selected);
qint64 selectedTotalSize(const std::vector<MinuteRow> &rows, const QSet<QString> &selected);
QString footerNote(const std::vector<MinuteRow> &rows, const QSet<QString> &selected);
// The result's line "Segment numbers: 2, 3": the numbers the list showed for the given minutes,
// in their order; a minute the list did not hold is named by its key.
QString segmentNumbersText(const std::vector<MinuteRow> &rows, const QStringList &keys);
// A selection moves only when it leaves a minute in the event folder.
bool canMoveToTrash(const std::vector<MinuteRow> &rows, const QSet<QString> &selected, bool busy);

// ---- Moving to the Trash ----

// One selected minute with its files.
struct MinuteFilesToTrash {
    QString key;
    QStringList files;
};
struct TrashOutcome {
    QString refused;          // set when nothing moved because the undo record could not be written
    QStringList failures;     // "name: reason", one per file that did not go
    QStringList trashedKeys;  // minutes whose files all went (ascending)
    QStringList trashedPaths; // where their files are now, in order
};
// Moves each minute's files to the Trash, a minute at a time and whole: when one of its files
// cannot go, the ones that went are put back and the minute stays; a minute without files is a
// failure too ("key: no files of this minute were found"). A minute whose put-back fails
// counts as trashed (its files that went are recorded so they can be recovered). Blocks.
TrashOutcome trashMinuteFiles(const std::vector<MinuteFilesToTrash> &minutes);
// "Some files could not be moved to Trash:\n\n" and the first eight failure lines.
QString trashErrorMessage(const QStringList &failures);

// The snapshot stored before any file moves (without a journal; the caller adds it). An older
// snapshot some of whose files are still in the Trash (`olderFilesInTrash`, found on a worker
// when the event was read) is kept inside it (its keys and paths, and its edit state unless the
// stored edit, of digest `liveDigest`, changed since the older trash left it: then the current
// edit, made without the older minutes still missing), so its files stay recoverable and the
// latest edit is what comes back; any other older one is replaced whole. An empty digest is
// unknown and keeps the older edit.
TrashUndoSnapshot pendingSnapshot(const std::optional<TrashUndoSnapshot> &older, bool olderFilesInTrash,
                                  const QStringList &availableKeys, const std::vector<EditSegment> &segments,
                                  const std::vector<PlateTrack> &plates,
                                  const std::optional<MediaTime> &inPoint,
                                  const std::optional<MediaTime> &outPoint, const QStringList &selectedKeys,
                                  const QString &liveDigest = QString());
// The snapshot after the move: only the minutes that really went (plus the older snapshot's when
// it was merged), with the recorded paths, its journal ended with the minutes that went.
// nullopt: nothing went and nothing older was merged.
std::optional<TrashUndoSnapshot> finalSnapshot(const TrashUndoSnapshot &pending,
                                               const std::optional<TrashUndoSnapshot> &older,
                                               bool olderFilesInTrash, const TrashOutcome &outcome);

// ---- Recovering ----

// The name a file taken from the Trash comes back under: its base name without the suffix a
// trash adds when the name is taken (a blank and digits, or a dot and digits, at the very end),
// then its extension.
QString restoredName(const QString &trashName);
// Whether a file name is one of the event's camera files of that minute: key + "-" + a known
// camera name (any case), extension mp4 or mov (any case).
bool isCameraFileOf(const QString &fileName, const QString &key);
// Whether a trashed item's .trashinfo says it came from `folder` (or a folder below it) under
// the name it would come back as. Blocks.
bool cameFrom(const QString &trashedPath, const QString &folder);

struct RecoverOutcome {
    QStringList failedNames;
    QStringList recoveredFiles; // paths in the event folder
    QStringList stillInTrash;   // recorded paths that are still there afterwards
};
// What a recovery of the snapshot does, found before any file moves (what its journal records):
// each file that comes back, by its path in the Trash and the path it comes back to (where its
// .trashinfo says it came from: the event folder or the sub-folder its files live in). Recorded
// paths are taken only from the files/ folder of a trash this folder's files can go to, only as
// regular files whose .trashinfo names this folder and file. Without recorded paths, the known
// trashes are searched for regular camera files of the trashed minutes whose .trashinfo names
// this folder. A recorded file that the snapshot's recovery journal says came back (gone from
// the Trash, a regular file where it came back to) is back already, not a failure. Blocks.
struct RecoveryPlan {
    std::vector<TrashUndoSnapshot::Recovery::Return> returns;
    std::vector<TrashUndoSnapshot::Recovery::Return> alreadyBack;
    QStringList failedNames;  // recorded files that cannot come back
    QStringList stillInTrash; // of those, the ones that are still there
};
RecoveryPlan planRecovery(const TrashUndoSnapshot &snapshot, const QString &folder);
// Brings the plan's files back, never replacing anything (a name taken there: the file comes
// back under its name in the Trash), and drops their .trashinfo. Counts the files back already
// as recovered. Blocks.
RecoverOutcome returnFiles(const RecoveryPlan &plan);
// returnFiles(planRecovery(snapshot, folder)). Blocks.
RecoverOutcome recoverMinuteFiles(const TrashUndoSnapshot &snapshot, const QString &folder);
// Whether some file of the snapshot is still in the Trash: a recorded path that exists (unless its
// .trashinfo names another event), or (without recorded paths) a camera file of a trashed minute
// that came from `folder`. Blocks.
bool filesRemainInTrash(const TrashUndoSnapshot &snapshot, const QString &folder);
// "Could not recover n file(s). Check that they are still in the Trash."
QString recoveryErrorText(qsizetype failed);

// Whether a reload that finds `availableKeys` gives the snapshot's edit back: every trashed key
// is present and none of its files is still in the Trash.
bool snapshotRecovered(const TrashUndoSnapshot &snapshot, const QStringList &availableKeys,
                       bool filesInTrash);

// One trash or recovery per event folder at a time, whichever window or tool asks. tryBegin
// answers a ticket (0: the folder is busy); end with that ticket frees it, once, whoever ends
// it first (the operation's ending, or the worker when the screen and model are gone). GUI
// thread.
class FolderOperations
{
  public:
    static quint64 tryBegin(const QString &folder);
    static void end(const QString &folder, quint64 ticket);
    static bool isBusy(const QString &folder);
};

} // namespace minutetrash
