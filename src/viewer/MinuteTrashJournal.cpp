#include "viewer/MinuteTrashJournal.h"

#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "model/PlateTrackStore.h"
#include "model/StoredTime.h"
#include "platform/Paths.h"
#include "platform/Trash.h"
#include "viewer/SegmentEdits.h"
#include "viewer/TrashRemap.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace minutetrash
{

namespace
{

Json storedTimeJson(const std::optional<MediaTime> &t)
{
    return t ? Json(StoredTime::from(*t).toJson()) : Json(nullptr);
}

QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(64 * 1024);
}

QString bootId()
{
    return QString::fromLatin1(readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
}

// Field 22 of /proc/PID/stat, the start time in clock ticks after boot; empty when the process
// does not exist. The name (field 2) may hold blanks and parentheses: fields count after its last ')'.
QString startTimeOf(const QString &pid)
{
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After the name: state is field 3, so the start time (22) is the 20th from here.
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

StepHook &stepHook()
{
    static StepHook hook;
    return hook;
}

// The total length of the minutes in `keys` that are not in `without`.
double totalWithout(const QStringList &keys, const QSet<QString> &without, const MinuteDurations &durations)
{
    double total = 0;
    for (const QString &k : keys) {
        if (without.contains(k))
            continue;
        if (const auto it = durations.find(k); it != durations.end())
            total += EditState::secondsOf(it->second);
    }
    return total;
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool pathExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The path a trash records for a file: its folder with links resolved (where it really lies).
QString recordedFormOf(const QString &path)
{
    const QString parent = QFileInfo(paths::standardized(path)).absolutePath();
    const QString real = QFileInfo(parent).canonicalFilePath();
    return (real.isEmpty() ? parent : real) + QLatin1Char('/') + paths::lastComponent(path);
}

// The trashed copies of one file of the event: each .trashinfo in a known trash that names it,
// with the path of its item. The item may be missing (a stray record).
struct TrashEntry {
    QString infoPath;
    QString itemPath;
};
std::vector<TrashEntry> trashEntriesOf(const QString &file, const std::vector<Trash::Location> &trashes)
{
    std::vector<TrashEntry> out;
    const QString name = paths::lastComponent(file);
    // A trash names the n-th item "name" with ".n" before its first dot: all start alike.
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString wanted = paths::standardized(file);
    const QString wantedReal = recordedFormOf(file);
    for (const Trash::Location &trash : trashes) {
        const QDir info(trash.infoDir);
        for (const QString &entry : info.entryList({stem + QStringLiteral("*.trashinfo")},
                                                   QDir::Files | QDir::System | QDir::Hidden, QDir::Name)) {
            const QString infoPath = info.filePath(entry);
            const auto original = Trash::originalPathFromInfo(readSmallFile(infoPath), trash.topDir);
            if (!original || (*original != wanted && *original != wantedReal))
                continue;
            const QString item = entry.left(entry.size() - int(qstrlen(".trashinfo")));
            out.push_back({infoPath, trash.filesDir + QLatin1Char('/') + item});
        }
    }
    return out;
}

} // namespace

StoredEdit loadStoredEdit(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &folder)
{
    StoredEdit edit;
    edit.segments = EditSegmentStore(defaults, sidecar).load(folder);
    edit.plates = PlateTrackStore(defaults, sidecar).load(folder);
    edit.points = InOutPointStore(defaults, sidecar).load(folder);
    return edit;
}

QString editDigest(const StoredEdit &edit)
{
    Json j = Json::object();
    j["segments"] = edit.segments ? Json(EditSegment::toJson(*edit.segments)) : Json(nullptr);
    // No tracks and an empty list are the same to the viewer.
    j["plates"] =
        edit.plates && !edit.plates->empty() ? Json(PlateTrack::toJson(*edit.plates)) : Json(nullptr);
    j["in"] = storedTimeJson(edit.points ? edit.points->inPoint : std::nullopt);
    j["out"] = storedTimeJson(edit.points ? edit.points->outPoint : std::nullopt);
    const std::string text = j.dump();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex());
}

QString storedEditDigest(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &folder)
{
    return editDigest(loadStoredEdit(defaults, sidecar, folder));
}

EditState editStateOf(const StoredEdit &edit, const QString &fallbackCamera)
{
    EditState state;
    if (edit.segments && !edit.segments->empty())
        state.segments = *edit.segments;
    else
        state.segments = {SegmentEdits::openSegment(fallbackCamera)};
    if (edit.plates)
        state.plateTracks = *edit.plates;
    if (edit.points) {
        state.inPoint = edit.points->inPoint;
        state.outPoint = edit.points->outPoint;
    }
    return state;
}

void saveStoredEdit(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &folder,
                    const EditState &edit)
{
    EditSegmentStore(defaults, sidecar).save(edit.segments, folder);
    InOutPointStore(defaults, sidecar).save(edit.inPoint, edit.outPoint, folder);
    PlateTrackStore(defaults, sidecar).save(edit.plateTracks, folder);
}

QString processToken()
{
    // Read once: /proc lives in memory, so this first read never waits on a disk.
    static const QString token = [] {
        const QString pid = QString::number(::getpid());
        return bootId() + QLatin1Char('/') + pid + QLatin1Char('/') + startTimeOf(pid);
    }();
    return token;
}

bool processRuns(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return false;
    if (parts[0] != bootId())
        return false;
    bool ok = false;
    if (parts[1].toLongLong(&ok) <= 0 || !ok)
        return false;
    const QString start = startTimeOf(parts[1]);
    return !start.isEmpty() && start == parts[2];
}

namespace
{
bool ownerStopped(const QString &owner, bool runningHere)
{
    if (owner == processToken())
        return !runningHere;
    return !processRuns(owner);
}
} // namespace

bool isInterrupted(const TrashUndoSnapshot::Journal &journal, bool runningHere)
{
    return !journal.ended && ownerStopped(journal.owner, runningHere);
}

bool isInterrupted(const TrashUndoSnapshot::Recovery &recovery, bool runningHere)
{
    return !recovery.ended && ownerStopped(recovery.owner, runningHere);
}

TrashUndoSnapshot::Recovery startRecoveryJournal(const RecoveryPlan &plan)
{
    TrashUndoSnapshot::Recovery recovery;
    recovery.returns = plan.returns;
    recovery.returns.insert(recovery.returns.end(), plan.alreadyBack.begin(), plan.alreadyBack.end());
    recovery.owner = processToken();
    return recovery;
}

RecoverOutcome finishInterruptedRecovery(const TrashUndoSnapshot &snapshot, const QString &folder)
{
    if (!snapshot.recovery || snapshot.recovery->returns.empty())
        return {};
    // Only what the recovery set out to bring back, never a search of the trashes.
    TrashUndoSnapshot journaled = snapshot;
    journaled.trashedFilePaths.clear();
    for (const auto &r : snapshot.recovery->returns)
        journaled.trashedFilePaths.push_back(r.trashed);
    return recoverMinuteFiles(journaled, folder);
}

TrashUndoSnapshot::Journal startJournal(const QStringList &minuteKeys, const MinuteDurations &durations,
                                        const QString &editBefore,
                                        const std::vector<MinuteFilesToTrash> &minutes)
{
    TrashUndoSnapshot::Journal journal;
    journal.minuteKeys = minuteKeys;
    for (const QString &k : minuteKeys)
        if (const auto it = durations.find(k); it != durations.end())
            journal.durations[k] = it->second;
    journal.editBefore = editBefore;
    for (const MinuteFilesToTrash &m : minutes)
        journal.moving.push_back({m.key, m.files});
    journal.owner = processToken();
    return journal;
}

TrashOutcome settleInterruptedMove(const TrashUndoSnapshot &pending, const QString &folderIn)
{
    TrashOutcome out;
    if (!pending.journal)
        return out;
    const QString folder = paths::standardized(folderIn);
    const std::vector<Trash::Location> trashes = Trash::knownTrashesFor(folder);
    for (const auto &minute : pending.journal->moving) {
        QStringList went;
        bool someStayed = false;
        for (const QString &file : minute.files) {
            QString trashed;
            for (const TrashEntry &entry : trashEntriesOf(file, trashes)) {
                if (!pathExists(entry.itemPath)) {
                    QFile::remove(entry.infoPath); // written just before the program stopped
                    continue;
                }
                // A copy an earlier trash of the event recorded is that trash's, not this one's.
                if (trashed.isEmpty() && isRegularFile(entry.itemPath) &&
                    !pending.trashedFilePaths.contains(entry.itemPath))
                    trashed = entry.itemPath;
            }
            if (pathExists(file))
                someStayed = true;
            else if (!trashed.isEmpty())
                went.push_back(trashed);
        }
        if (went.isEmpty())
            continue;
        if (!someStayed) {
            out.trashedKeys.push_back(minute.key);
            out.trashedPaths += went;
            continue;
        }
        // Half a minute went: it comes back, so the minute stays whole; what cannot come back
        // stays recorded, as a move that could not be put back.
        QStringList stuck;
        for (const QString &path : went)
            if (!Trash::restore(path).isEmpty())
                stuck.push_back(path);
        if (!stuck.isEmpty()) {
            out.trashedKeys.push_back(minute.key);
            out.trashedPaths += stuck;
        }
    }
    std::sort(out.trashedKeys.begin(), out.trashedKeys.end());
    return out;
}

std::optional<TrashUndoSnapshot> settledSnapshot(const TrashUndoSnapshot &pending,
                                                 const TrashOutcome &outcome)
{
    TrashUndoSnapshot s = pending;
    QStringList moving;
    if (s.journal)
        for (const auto &m : s.journal->moving)
            moving.push_back(m.key);
    QStringList keys;
    for (const QString &k : pending.trashedKeys)
        if (!moving.contains(k) || outcome.trashedKeys.contains(k))
            keys.push_back(k);
    for (const QString &k : outcome.trashedKeys)
        if (!keys.contains(k))
            keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    s.trashedKeys = keys;
    s.trashedFilePaths = pending.trashedFilePaths + outcome.trashedPaths;
    if (s.trashedKeys.isEmpty() && s.trashedFilePaths.isEmpty())
        return std::nullopt;
    if (s.journal) {
        s.journal->ended = true;
        s.journal->moving.clear();
        s.journal->movedKeys = outcome.trashedKeys;
    }
    return s;
}

std::optional<EditState> unlandedRemap(const TrashUndoSnapshot &snapshot, const QString &storedDigest,
                                       const EditState &stored, const QStringList &availableKeys,
                                       const QString &fallbackCamera)
{
    if (!snapshot.journal || !snapshot.journal->ended || snapshot.journal->movedKeys.isEmpty())
        return std::nullopt;
    const TrashUndoSnapshot::Journal &j = *snapshot.journal;
    // Changed since the trash started (the remap landed, or the user edited): leave it.
    if (storedDigest != j.editBefore)
        return std::nullopt;
    // A remap that changed nothing needs no second go.
    if (!snapshot.liveEditDigest.isEmpty() && snapshot.liveEditDigest == j.editBefore)
        return std::nullopt;
    // Its minutes are back (put back by hand): the edit fits the event as it is.
    if (std::any_of(j.movedKeys.begin(), j.movedKeys.end(),
                    [&](const QString &k) { return availableKeys.contains(k); }))
        return std::nullopt;
    const QSet<QString> moved(j.movedKeys.begin(), j.movedKeys.end());
    EditState old = stored;
    old.sourceDuration = EditState::fromSeconds(totalWithout(j.minuteKeys, {}, j.durations));
    return TrashRemap(moved, j.minuteKeys, j.durations).remap(old, fallbackCamera);
}

EditState recoveredEdit(const TrashUndoSnapshot &s, const QString &storedDigest, const EditState &stored,
                        const QStringList &keysAfter, const MinuteDurations &durations,
                        const QString &fallbackCamera)
{
    // A record without a digest (written before digests were kept) gives its own edit back.
    const bool unchanged = s.liveEditDigest.isEmpty() || storedDigest == s.liveEditDigest ||
                           (s.journal && storedDigest == s.journal->editBefore);
    EditState base;
    QStringList without;
    if (unchanged) {
        base.segments = s.editSegments;
        base.plateTracks = s.plateTracks;
        if (s.inPointStored)
            base.inPoint = s.inPointStored->toMediaTime();
        if (s.outPointStored)
            base.outPoint = s.outPointStored->toMediaTime();
        without = s.editWithoutKeys;
    } else {
        base = stored;
        without = s.liveEditWithout.isEmpty() ? s.trashedKeys : s.liveEditWithout;
    }
    QSet<QString> back;
    for (const QString &k : without)
        if (keysAfter.contains(k))
            back.insert(k);
    if (base.segments.empty())
        base.segments = {SegmentEdits::openSegment(fallbackCamera)};
    if (back.isEmpty())
        return base;
    base.sourceDuration = EditState::fromSeconds(totalWithout(keysAfter, back, durations));
    return TrashRemap::reinsertion(back, keysAfter, durations).remap(base, fallbackCamera);
}

void setStepHook(StepHook hook)
{
    stepHook() = std::move(hook);
}

void reachStep(const QString &step, int n)
{
    if (const StepHook &hook = stepHook())
        hook(step, n);
}

} // namespace minutetrash
