#include "viewer/MinuteTrash.h"

#include "viewer/MinuteTrashJournal.h"

#include "model/CameraLabels.h"
#include "model/CameraSources.h"
#include "platform/FileRename.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace minutetrash
{

namespace
{

bool isRegularMinuteFile(const QString &path, qint64 *size = nullptr)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = qint64(st.st_size);
    return true;
}

// Overlap of [a, b) with [s, e), ends excluded.
bool minuteRangesOverlap(double a, double b, double s, double e)
{
    return s < b && a < e;
}

// The source range a segment plays: from its replay source start (or start), as long as its
// source span.
std::pair<double, double> segmentSourceRange(const EditSegment &s, const MediaTime &sourceDuration)
{
    const double start = s.startTime.seconds();
    const double end = s.endTime ? s.endTime->seconds() : sourceDuration.seconds();
    const double base = s.replaySourceStart ? s.replaySourceStart->seconds() : start;
    return {base, base + std::max(0.0, end - start)};
}

QString minuteFileRootOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// The folder with symbolic links resolved, when it exists.
QString realFolderOf(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

bool isInsideFolder(const QString &path, const QString &folder)
{
    const QString parent = minuteFileRootOf(path);
    return parent == folder || parent.startsWith(folder + QLatin1Char('/'));
}

// Whether a recorded original path lies in the event folder or a folder below it, by the path
// given or by the one its links lead to.
bool isInEventFolder(const QString &original, const QString &folder)
{
    return isInsideFolder(original, folder) || isInsideFolder(original, realFolderOf(folder));
}

// Whether the edit is the untouched one: no segments, or one open segment over the whole
// footage at 1x.
bool playsEverythingUntouched(const WorkInputs &work)
{
    if (work.segments.empty())
        return true;
    if (work.segments.size() != 1)
        return false;
    const EditSegment &s = work.segments.front();
    return !s.replaySourceStart && std::fabs(double(s.speed) - 1.0) <= 0.001 &&
           s.startTime.seconds() <= 0.0 &&
           (!s.endTime || s.endTime->seconds() >= work.sourceDuration.seconds());
}

QString infoPathOf(const QString &trashedPath)
{
    const QString files = minuteFileRootOf(trashedPath);
    return minuteFileRootOf(files) + QStringLiteral("/info/") + paths::lastComponent(trashedPath) +
           QStringLiteral(".trashinfo");
}

} // namespace

std::map<QString, QStringList> minuteFilesOf(const CameraSources &sources)
{
    std::map<QString, QStringList> out;
    for (const QString &key : sources.availableMinuteKeys)
        out[key];
    for (const auto &[label, entries] : sources.paddedSequences)
        for (const CameraSources::PaddedEntry &entry : entries)
            if (entry.url)
                out[entry.minuteKey].push_back(*entry.url);
    // By file name, as the rows show them; the cameras' files of one minute share their folder.
    for (auto &[key, paths] : out)
        std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
            return paths::lastComponent(a) < paths::lastComponent(b);
        });
    return out;
}

std::map<QString, MinuteFiles> statMinuteFiles(const std::map<QString, QStringList> &files,
                                               const QString &folder)
{
    std::map<QString, MinuteFiles> out;
    QHash<QString, QStringList> listings; // folder -> its entries, by name
    auto listing = [&](const QString &dir) -> const QStringList & {
        auto it = listings.find(dir);
        if (it == listings.end())
            it = listings.insert(
                dir, QDir(dir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name));
        return *it;
    };
    for (const auto &[key, paths] : files) {
        QStringList dirs;
        for (const QString &path : paths)
            if (const QString dir = minuteFileRootOf(path); !dirs.contains(dir))
                dirs.push_back(dir);
        if (dirs.isEmpty() && !folder.isEmpty())
            dirs.push_back(paths::standardized(folder));
        QStringList found;
        for (const QString &dir : dirs)
            for (const QString &name : listing(dir))
                if (name.startsWith(key) && CameraSources::hasMinuteFileExtension(name))
                    found.push_back(dir + QLatin1Char('/') + name);
        // Files named in the sources that a listing missed (an unreadable folder) still count.
        for (const QString &path : paths)
            if (!found.contains(path))
                found.push_back(path);
        std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
            return paths::lastComponent(a) < paths::lastComponent(b);
        });
        for (const QString &path : found) {
            qint64 size = 0;
            if (!isRegularMinuteFile(path, &size))
                continue;
            MinuteFiles &m = out[key];
            m.paths.push_back(path);
            m.size += size;
        }
    }
    return out;
}

std::map<QString, MinuteFiles> listMinuteFiles(const QString &folder)
{
    return statMinuteFiles(minuteFilesOf(CameraSources::resolve(folder)), folder);
}

std::vector<MinuteRow> buildRows(const WorkInputs &work, const std::map<QString, MinuteFiles> &files)
{
    // Minute ranges in source seconds.
    std::vector<std::pair<double, double>> minutes;
    double running = 0;
    for (const QString &key : work.minuteKeys) {
        const auto d = work.durations.find(key);
        const double len = d != work.durations.end() && d->second.isNumeric() ? d->second.seconds() : 0;
        minutes.push_back({running, running + len});
        running += len;
    }

    // Edited segments by their own source ranges.
    std::vector<std::pair<double, double>> edited;
    if (!work.segments.empty()) {
        const QString reference = work.segments.front().cameraLabel;
        for (const EditSegment &s : work.segments) {
            const bool isEdited = s.replaySourceStart.has_value() ||
                                  std::fabs(double(s.speed) - 1.0) > 0.001 || s.cameraLabel != reference;
            const auto range = segmentSourceRange(s, work.sourceDuration);
            if (isEdited && range.second > range.first)
                edited.push_back(range);
        }
    }

    // The In-to-Out range of the timeline, as the source pieces it plays.
    std::vector<std::pair<double, double>> inOut;
    const bool inOutActive = work.inPoint || work.outPoint;
    if (inOutActive) {
        const double in = work.inPoint ? work.inPoint->seconds() : 0.0;
        const double out = work.outPoint ? work.outPoint->seconds() : work.duration.seconds();
        const double end = std::max(in, out);
        // Without segments the timeline is the source itself.
        if (work.segments.empty())
            inOut.push_back({in, end});
        double t0 = 0;
        for (const EditSegment &s : work.segments) {
            const double length = s.timelineLength(work.sourceDuration);
            const double t1 = t0 + length;
            const double a = std::max(in, t0), b = std::min(end, t1);
            const auto range = segmentSourceRange(s, work.sourceDuration);
            const double speed = std::max(double(s.speed), 0.01);
            if (a < b)
                inOut.push_back({range.first + (a - t0) * speed, range.first + (b - t0) * speed});
            else if (a == b && in == end && in >= t0 && in < t1) // In and Out on one instant
                inOut.push_back({range.first + (a - t0) * speed, range.first + (a - t0) * speed});
            t0 = t1;
        }
    }

    // What the edit plays, in source seconds. A changed edit plays its segments' ranges; an event
    // without an edit (no segments, or the untouched one) plays all its footage, unless In and Out
    // say which part of it is used.
    std::vector<std::pair<double, double>> played;
    if (!playsEverythingUntouched(work))
        for (const EditSegment &s : work.segments)
            if (const auto range = segmentSourceRange(s, work.sourceDuration); range.second > range.first)
                played.push_back(range);
    const bool playsAllFootage = playsEverythingUntouched(work) && !inOutActive;

    // Keyframes at their source times.
    std::vector<double> keyframes;
    for (const PlateTrack &t : work.plateTracks)
        for (const PlateKeyframe &k : t.keyframes)
            if (k.time.isNumeric())
                // Without segments the timeline is the source itself.
                keyframes.push_back(
                    work.segments.empty()
                        ? k.time.seconds()
                        : EditSegment::sourceSeconds(k.time.seconds(), work.segments, work.sourceDuration));

    std::vector<MinuteRow> rows;
    for (qsizetype k = 0; k < work.minuteKeys.size(); ++k) {
        const auto [a, b] = minutes[size_t(k)];
        MinuteRow row;
        row.id = work.minuteKeys[k];
        row.segmentNumber = int(k + 1);
        if (const auto f = files.find(row.id); f != files.end()) {
            row.urls = f->second.paths;
            row.totalSize = f->second.size;
        }
        for (const auto &[s, e] : inOut)
            if (s == e ? (a < s && s < b) : minuteRangesOverlap(a, b, s, e))
                row.hasInOut = true;
        for (const auto &[s, e] : edited)
            if (minuteRangesOverlap(a, b, s, e))
                row.hasEdit = true;
        row.isPlayed = playsAllFootage;
        for (const auto &[s, e] : played)
            if (minuteRangesOverlap(a, b, s, e))
                row.isPlayed = true;
        for (double t : keyframes)
            if (a <= t && t <= b)
                row.hasPlate = true;
        row.hasAudio = work.hasAudio;
        rows.push_back(row);
    }
    return rows;
}

QSet<QString> defaultSelection(const std::vector<MinuteRow> &rows)
{
    QSet<QString> out;
    for (const MinuteRow &r : rows)
        if (!r.inUse())
            out.insert(r.id);
    return out;
}

bool selectionContainsWork(const std::vector<MinuteRow> &rows, const QSet<QString> &selected)
{
    return std::any_of(rows.begin(), rows.end(),
                       [&](const MinuteRow &r) { return selected.contains(r.id) && r.inUse(); });
}

qint64 selectedTotalSize(const std::vector<MinuteRow> &rows, const QSet<QString> &selected)
{
    qint64 sum = 0;
    for (const MinuteRow &r : rows)
        if (selected.contains(r.id))
            sum += r.totalSize;
    return sum;
}

QString segmentNumbersText(const std::vector<MinuteRow> &rows, const QStringList &keys)
{
    QStringList numbers;
    for (const QString &key : keys) {
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const MinuteRow &r) { return r.id == key; });
        numbers << (row != rows.end() ? QString::number(row->segmentNumber) : key);
    }
    return QStringLiteral("Segment numbers: ") + numbers.join(QStringLiteral(", "));
}

bool leavesAMinute(const std::vector<MinuteRow> &rows, const QSet<QString> &selected)
{
    return std::any_of(rows.begin(), rows.end(),
                       [&](const MinuteRow &r) { return !selected.contains(r.id) && !r.urls.isEmpty(); });
}

QString footerNote(const std::vector<MinuteRow> &rows, const QSet<QString> &selected)
{
    if (rows.size() <= 1 || !leavesAMinute(rows, selected))
        return QStringLiteral("At least one minute-block must stay in the event folder.");
    if (selectionContainsWork(rows, selected))
        return QStringLiteral("Some selected minutes contain work that will be lost.");
    return QStringLiteral("Files go to the system Trash and can be restored from there.");
}

bool canMoveToTrash(const std::vector<MinuteRow> &rows, const QSet<QString> &selected, bool busy)
{
    return !selected.isEmpty() && !busy && rows.size() >= 2 && leavesAMinute(rows, selected);
}

TrashOutcome trashMinuteFiles(const std::vector<MinuteFilesToTrash> &minutes)
{
    TrashOutcome out;
    int fileNumber = 0;
    for (const MinuteFilesToTrash &m : minutes) {
        // Nothing to move is no move: the minute stays in the edit.
        if (m.files.isEmpty()) {
            out.failures.push_back(m.key + QStringLiteral(": no files of this minute were found"));
            continue;
        }
        QStringList went;
        QStringList failures;
        for (const QString &file : m.files) {
            const int n = ++fileNumber;
            const Trash::Result r = Trash::moveToTrash(file, [n] { reachStep(QStringLiteral("info"), n); });
            if (r.ok()) {
                went.push_back(r.trashedPath);
                reachStep(QStringLiteral("moved"), n);
                continue;
            }
            failures.push_back(paths::lastComponent(file) + QStringLiteral(": ") +
                               (r.reason.isEmpty() ? r.error : r.reason));
            break; // the minute stays whole: the rest are not tried
        }
        if (failures.isEmpty()) {
            out.trashedKeys.push_back(m.key);
            out.trashedPaths += went;
            continue;
        }
        out.failures += failures;
        // Put back what went of this minute; what cannot be put back stays recorded.
        QStringList stuck;
        for (const QString &path : went)
            if (!Trash::restore(path).isEmpty())
                stuck.push_back(path);
        if (!stuck.isEmpty()) {
            out.trashedKeys.push_back(m.key);
            out.trashedPaths += stuck;
        }
    }
    std::sort(out.trashedKeys.begin(), out.trashedKeys.end());
    return out;
}

QString trashErrorMessage(const QStringList &failures)
{
    return QStringLiteral("Some files could not be moved to Trash:\n\n") +
           failures.mid(0, 8).join(QLatin1Char('\n'));
}

TrashUndoSnapshot pendingSnapshot(const std::optional<TrashUndoSnapshot> &older, bool olderFilesInTrash,
                                  const QStringList &availableKeys, const std::vector<EditSegment> &segments,
                                  const std::vector<PlateTrack> &plates,
                                  const std::optional<MediaTime> &inPoint,
                                  const std::optional<MediaTime> &outPoint, const QStringList &selectedKeys,
                                  const QString &liveDigest)
{
    TrashUndoSnapshot s;
    auto takeCurrentEdit = [&] {
        s.editSegments = segments;
        s.plateTracks = plates;
        s.inPointStored.reset();
        s.outPointStored.reset();
        if (inPoint && inPoint->isNumeric())
            s.inPointStored = StoredTime::from(*inPoint);
        if (outPoint && outPoint->isNumeric())
            s.outPointStored = StoredTime::from(*outPoint);
    };
    // An older snapshot whose files are all gone from the Trash (emptied) can bring nothing back:
    // merging it would only make every later recovery fail and keep the edit on the wrong minutes.
    if (older && olderFilesInTrash) {
        s = *older;
        // Edited since the older trash: that edit is the latest work, and what comes back with
        // the minutes is it, made without the minutes still gone.
        if (!liveDigest.isEmpty() && !older->liveEditDigest.isEmpty() &&
            liveDigest != older->liveEditDigest) {
            takeCurrentEdit();
            s.editWithoutKeys.clear();
            for (const QString &k : older->trashedKeys)
                if (!availableKeys.contains(k))
                    s.editWithoutKeys.push_back(k);
        }
    } else {
        takeCurrentEdit();
    }
    // Known again once this trash has ended.
    s.liveEditDigest.clear();
    s.liveEditWithout.clear();
    s.journal.reset();
    for (const QString &k : selectedKeys)
        if (!s.trashedKeys.contains(k))
            s.trashedKeys.push_back(k);
    std::sort(s.trashedKeys.begin(), s.trashedKeys.end());
    return s;
}

std::optional<TrashUndoSnapshot> finalSnapshot(const TrashUndoSnapshot &pending,
                                               const std::optional<TrashUndoSnapshot> &older,
                                               bool olderFilesInTrash, const TrashOutcome &outcome)
{
    const bool merged = older && olderFilesInTrash;
    TrashUndoSnapshot s = pending;
    if (s.journal) {
        s.journal->ended = true;
        s.journal->moving.clear();
        s.journal->movedKeys = outcome.trashedKeys;
    }
    s.trashedKeys = merged ? older->trashedKeys : QStringList();
    s.trashedFilePaths = merged ? older->trashedFilePaths : QStringList();
    for (const QString &k : outcome.trashedKeys)
        if (!s.trashedKeys.contains(k))
            s.trashedKeys.push_back(k);
    std::sort(s.trashedKeys.begin(), s.trashedKeys.end());
    s.trashedFilePaths += outcome.trashedPaths;
    if (s.trashedKeys.isEmpty() && s.trashedFilePaths.isEmpty())
        return std::nullopt;
    return s;
}

QString restoredName(const QString &trashName)
{
    static const QRegularExpression suffix(QStringLiteral("[ .]\\d+$"));
    const QString ext = CameraLabels::pathExtension(trashName);
    QString base = CameraLabels::baseName(trashName);
    base.remove(suffix);
    return ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
}

bool isCameraFileOf(const QString &fileName, const QString &key)
{
    if (!CameraSources::hasMinuteFileExtension(fileName))
        return false;
    const QString base = CameraLabels::baseName(fileName);
    if (!base.startsWith(key + QLatin1Char('-')))
        return false;
    // The camera is what follows the last "-"; the key's own dashes come before it.
    const QString camera = base.mid(base.lastIndexOf(QLatin1Char('-')) + 1);
    return CameraLabels::minuteKey(base) == key &&
           CameraLabels::cameraNames().contains(camera, Qt::CaseInsensitive);
}

bool cameFrom(const QString &trashedPath, const QString &folder)
{
    const auto original = Trash::originalPath(trashedPath);
    if (!original || !isInEventFolder(*original, paths::standardized(folder)))
        return false;
    const QString name = paths::lastComponent(trashedPath);
    const QString originalName = paths::lastComponent(*original);
    return originalName == name || originalName == restoredName(name);
}

namespace
{

// Moves a trashed file back into `folder` under `name` (its restored name), or its trash name
// when that is taken, and drops its .trashinfo. Empty on success, else the failure.
QString putMinuteFileBack(const QString &trashed, const QString &folder, const QString &name,
                          QString *restored)
{
    const QString trashName = paths::lastComponent(trashed);
    QDir().mkpath(folder); // a sub-folder of the event emptied meanwhile
    const QString first = folder + QLatin1Char('/') + name;
    int error = FileRename::renameNoReplace(trashed, first);
    QString target = first;
    if (error == EEXIST || error == ENOTEMPTY) {
        target = folder + QLatin1Char('/') + trashName;
        error = target == first ? EEXIST : FileRename::renameNoReplace(trashed, target);
    }
    if (error != 0)
        return FileRename::errorText(error);
    QFile::remove(infoPathOf(trashed));
    if (restored)
        *restored = target;
    return QString();
}

} // namespace

namespace
{

// Where a trashed file of the event comes back: the folder and name its .trashinfo records, when
// that lies in the event folder and names the file; nullopt for anything else.
std::optional<std::pair<QString, QString>> returnPlaceOf(const QString &trashed, const QString &folder,
                                                         const std::optional<QString> &original)
{
    if (!original || !isInEventFolder(*original, folder))
        return std::nullopt;
    const QString name = paths::lastComponent(trashed);
    const QString originalName = paths::lastComponent(*original);
    if (originalName != name && originalName != restoredName(name))
        return std::nullopt;
    QString dir = minuteFileRootOf(*original);
    // Recorded through the folder's real path (a library reached by a link): back through the
    // path the event is known by.
    const QString real = realFolderOf(folder);
    if (real != folder && (dir == real || dir.startsWith(real + QLatin1Char('/'))))
        dir = folder + dir.mid(real.size());
    return std::make_pair(dir, originalName);
}

// Camera files of the trashed minutes in the known trashes whose .trashinfo names this folder.
std::vector<std::pair<QString, std::pair<QString, QString>>> searchTrashes(const TrashUndoSnapshot &snapshot,
                                                                           const QString &folder)
{
    std::vector<std::pair<QString, std::pair<QString, QString>>> found; // trashed path -> return place
    for (const Trash::Location &trash : Trash::knownTrashesFor(folder)) {
        const QDir files(trash.filesDir);
        for (const QString &name :
             files.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString restored = restoredName(name);
            if (std::none_of(snapshot.trashedKeys.begin(), snapshot.trashedKeys.end(),
                             [&](const QString &k) { return isCameraFileOf(restored, k); }))
                continue;
            const QString path = files.filePath(name);
            if (!isRegularMinuteFile(path))
                continue;
            QFile info(infoPathOf(path));
            if (!info.open(QIODevice::ReadOnly))
                continue;
            if (const auto place = returnPlaceOf(
                    path, folder, Trash::originalPathFromInfo(info.read(64 * 1024), trash.topDir)))
                found.push_back({path, *place});
        }
    }
    return found;
}

} // namespace

RecoveryPlan planRecovery(const TrashUndoSnapshot &snapshot, const QString &folderIn)
{
    RecoveryPlan plan;
    const QString folder = paths::standardized(folderIn);
    auto add = [&](const QString &path, const std::pair<QString, QString> &place) {
        plan.returns.push_back({path, place.first + QLatin1Char('/') + place.second});
    };
    if (snapshot.trashedFilePaths.isEmpty()) {
        for (const auto &[path, place] : searchTrashes(snapshot, folder))
            add(path, place);
        return plan;
    }
    const std::vector<Trash::Location> trashes = Trash::knownTrashesFor(folder);
    auto inKnownFiles = [&](const QString &path) {
        const QString parent = minuteFileRootOf(paths::standardized(path));
        return std::any_of(trashes.begin(), trashes.end(), [&](const Trash::Location &l) {
            return paths::standardized(l.filesDir) == parent;
        });
    };
    // A file an earlier recovery brought back is gone from the Trash and in its place.
    auto broughtBack = [&](const QString &path) -> const TrashUndoSnapshot::Recovery::Return * {
        if (!snapshot.recovery)
            return nullptr;
        for (const auto &r : snapshot.recovery->returns) {
            struct stat st;
            if (r.trashed == path && ::lstat(QFile::encodeName(path).constData(), &st) != 0 &&
                isRegularMinuteFile(r.back))
                return &r;
        }
        return nullptr;
    };
    for (const QString &path : snapshot.trashedFilePaths) {
        const QString name = paths::lastComponent(path);
        if (const auto *back = broughtBack(path)) {
            plan.alreadyBack.push_back(*back);
            continue;
        }
        if (!inKnownFiles(path)) {
            plan.failedNames.push_back(name); // never taken from outside a Trash
            continue;
        }
        if (!isRegularMinuteFile(path)) {
            plan.failedNames.push_back(name);
            if (QFileInfo::exists(path))
                plan.stillInTrash.push_back(path);
            continue;
        }
        // Only a file this event put there: a name the Trash gave again to another event's
        // file (the first one emptied meanwhile) is that event's, not ours.
        const auto place = returnPlaceOf(path, folder, Trash::originalPath(path));
        if (!place) {
            plan.failedNames.push_back(name);
            continue;
        }
        add(path, *place);
    }
    return plan;
}

RecoverOutcome returnFiles(const RecoveryPlan &plan)
{
    RecoverOutcome out;
    out.failedNames = plan.failedNames;
    out.stillInTrash = plan.stillInTrash;
    for (const auto &r : plan.alreadyBack)
        out.recoveredFiles.push_back(r.back);
    int n = 0;
    for (const auto &r : plan.returns) {
        QString restored;
        if (!putMinuteFileBack(r.trashed, paths::parentOf(r.back), paths::lastComponent(r.back), &restored)
                 .isEmpty()) {
            out.failedNames.push_back(paths::lastComponent(r.trashed));
            out.stillInTrash.push_back(r.trashed);
            continue;
        }
        out.recoveredFiles.push_back(restored);
        reachStep(QStringLiteral("back"), ++n);
    }
    return out;
}

RecoverOutcome recoverMinuteFiles(const TrashUndoSnapshot &snapshot, const QString &folder)
{
    return returnFiles(planRecovery(snapshot, folder));
}

bool filesRemainInTrash(const TrashUndoSnapshot &snapshot, const QString &folderIn)
{
    const QString folder = paths::standardized(folderIn);
    if (!snapshot.trashedFilePaths.isEmpty())
        return std::any_of(snapshot.trashedFilePaths.begin(), snapshot.trashedFilePaths.end(),
                           [&](const QString &path) {
                               struct stat st;
                               if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                                   return false;
                               // Another event's file under a name the Trash gave again is not ours;
                               // one whose record cannot be read is kept to be safe.
                               return !Trash::originalPath(path) || cameFrom(path, folder);
                           });
    return !searchTrashes(snapshot, folder).empty();
}

QString recoveryErrorText(qsizetype failed)
{
    return QStringLiteral("Could not recover %1 file(s). Check that they are still in the Trash.")
        .arg(failed);
}

bool snapshotRecovered(const TrashUndoSnapshot &snapshot, const QStringList &availableKeys, bool filesInTrash)
{
    if (filesInTrash)
        return false;
    return std::all_of(snapshot.trashedKeys.begin(), snapshot.trashedKeys.end(),
                       [&](const QString &k) { return availableKeys.contains(k); });
}

namespace
{
QHash<QString, quint64> &busyMinuteTrashFolders()
{
    static QHash<QString, quint64> folders;
    return folders;
}
quint64 g_minuteTrashTickets = 0;
} // namespace

quint64 FolderOperations::tryBegin(const QString &folder)
{
    const QString key = paths::standardized(folder);
    if (busyMinuteTrashFolders().contains(key))
        return 0;
    const quint64 ticket = ++g_minuteTrashTickets;
    busyMinuteTrashFolders().insert(key, ticket);
    return ticket;
}

void FolderOperations::end(const QString &folder, quint64 ticket)
{
    const QString key = paths::standardized(folder);
    const auto it = busyMinuteTrashFolders().find(key);
    if (it != busyMinuteTrashFolders().end() && it.value() == ticket)
        busyMinuteTrashFolders().erase(it);
}

bool FolderOperations::isBusy(const QString &folder)
{
    return busyMinuteTrashFolders().contains(paths::standardized(folder));
}

} // namespace minutetrash
