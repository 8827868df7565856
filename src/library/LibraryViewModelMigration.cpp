// Library roots and the migration of whole parts of the library to another place.

#include "library/EventKey.h"
#include "library/LibraryViewModel.h"
#include "model/PlainStringOrder.h"
#include "platform/FolderAccess.h"
#include "platform/FreeSpace.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using paths::parentOf;

// True when path is folder itself or lies below it. Requiring the '/' after folder keeps "/a/bc"
// from counting as below "/a/b", and a folder of "/" contains every path.
bool isSameOrBelow(const QString &path, const QString &folder)
{
    return path == folder || folder == QLatin1String("/") || path.startsWith(folder + QLatin1Char('/'));
}

// Files that other systems leave in every folder they look at; they do not make a folder
// worth keeping.
bool isClutter(const QString &name)
{
    return name == QLatin1String(".DS_Store") || name.startsWith(QLatin1String("._"));
}

// Uses lstat, so a symbolic link is described as the link itself, never its target; this is what
// keeps clearEmptied from following links. Any failing call gives nullopt.
std::optional<struct stat> statOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

// The entries of a folder, hidden ones included; nullopt when it cannot be listed.
std::optional<QStringList> entriesOf(const QString &folder)
{
    QDir dir(folder);
    if (!dir.isReadable())
        return std::nullopt;
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

// Walks depth-first and trashes folders that hold nothing but clutter files, children before
// parents. A parent emptied by its children's removal is seen empty in the same pass. The walk
// stops below a depth of 64 and at any other volume.
void clearEmptied(const QString &folder, int depth, const std::function<bool(const QString &)> &isMountPoint)
{
    const auto self = statOf(folder);
    const auto parent = statOf(parentOf(folder));
    if (!self || !S_ISDIR(self->st_mode) || depth > 64)
        return; // never a link
    // A mount point (a drive's own top folder) is never trashed; below the top one, it is
    // another volume and not entered at all.
    const bool mountPoint =
        !parent || parent->st_dev != self->st_dev || (isMountPoint && isMountPoint(folder));
    if (mountPoint && depth > 0)
        return;
    // This listing only chooses the subfolders to descend into; a folder that cannot be listed is
    // left alone entirely.
    const auto before = entriesOf(folder);
    if (!before)
        return;
    for (const QString &name : *before) {
        const QString child = folder + QLatin1Char('/') + name;
        if (const auto st = statOf(child); st && S_ISDIR(st->st_mode))
            clearEmptied(child, depth + 1, isMountPoint);
    }
    // Listed again because the recursion may just have removed children. A mount point at depth 0
    // is still walked into, but it is never removed itself.
    const auto after = entriesOf(folder);
    if (!after || mountPoint)
        return;
    // The folder goes only if every remaining entry is a regular clutter file. An empty folder
    // passes vacuously; one real file, a subfolder or a link keeps it.
    for (const QString &name : *after) {
        const auto st = statOf(folder + QLatin1Char('/') + name);
        if (!isClutter(name) || !st || !S_ISREG(st->st_mode))
            return; // holds something: stays
    }
    // Trash is tried first so the folder can still be recovered. The direct removal below runs
    // only when trashing fails.
    if (Trash::moveToTrash(folder).ok())
        return;
    // No Trash for it: remove the clutter and then the folder itself, which the system refuses
    // if anything arrived meanwhile.
    for (const QString &name : *after)
        QFile::remove(folder + QLatin1Char('/') + name);
    ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace

// State of one migration, shared by every stage's closure through a shared_ptr. next indexes into
// selected, and moved plus failed always count the events already finished.
struct LibraryViewModel::MigrationRun {
    QString destination;
    QSet<QString> candidates;
    QList<ClipModel> selected;
    std::function<void(LibraryMigrationOutcome)> done;
    qsizetype next = 0;
    int moved = 0;
    int failed = 0;
};

// Each event's root is worked out against the stored bookmark paths. The set collapses events that
// share a root, so each root is listed once, in plain sorted order.
QList<LibraryRoot> LibraryViewModel::libraryRoots() const
{
    QSet<QString> candidates;
    for (const auto &entry : storedBookmarks())
        candidates.insert(entry.first);
    QSet<QString> roots;
    for (const ClipModel &clip : m_clips)
        roots.insert(rootPath(eventKey(clip.folderURL), candidates));
    QList<LibraryRoot> list;
    for (const QString &path : sortedPlain(QStringList(roots.begin(), roots.end())))
        list.append(LibraryRoot::make(path, m_volumes.layout));
    return list;
}

// A cached size for the event's key is used when present. Otherwise only the folder's direct
// regular files are summed, without subfolders or links, so an uncached event with subfolders is
// underestimated.
int64_t LibraryViewModel::estimateMigrationSize(const QStringList &folders, const SizeCache &sizeCache)
{
    int64_t total = 0;
    for (const QString &folder : folders) {
        if (const auto cached = sizeCache.constFind(eventKey(folder)); cached != sizeCache.constEnd()) {
            total += *cached;
            continue;
        }
        const QDir dir(folder);
        for (const QFileInfo &item : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot))
            total += item.size();
    }
    return total;
}

// The path is standardized before the walk, and the walk starts at depth 0. The given folder is
// therefore kept if it is a mount point, but is walked into.
void LibraryViewModel::trashEmptyFolders(const QString &folder,
                                         const std::function<bool(const QString &)> &isMountPoint)
{
    clearEmptied(paths::standardized(folder), 0, isMountPoint);
}

// Emits only on a real change. The other setters below emit on every call, even for an equal
// value.
void LibraryViewModel::setMigrating(bool migrating)
{
    if (m_isMigratingLibrary == migrating)
        return;
    m_isMigratingLibrary = migrating;
    emit isMigratingLibraryChanged();
}

void LibraryViewModel::setMigrationProgress(double progress)
{
    m_libraryMigrationProgress = progress;
    emit libraryMigrationProgressChanged();
}

void LibraryViewModel::setMigrationCurrentName(const QString &name)
{
    m_libraryMigrationCurrentName = name;
    emit libraryMigrationCurrentNameChanged();
}

void LibraryViewModel::setMigrationMovedCount(int count)
{
    m_libraryMigrationMovedCount = count;
    emit libraryMigrationMovedCountChanged();
}

// Chooses events, refuses bad destinations, checks free space, then moves the events one at a time
// through a self-rescheduling step. It then cleans up the emptied source folders and reports to
// done exactly once on every path.
void LibraryViewModel::migrateLibrary(const QString &destination, const QSet<QString> &selectedRoots,
                                      const QSet<QString> &manualRoots,
                                      std::function<void(LibraryMigrationOutcome)> done)
{
    auto run = std::make_shared<MigrationRun>();
    run->destination = paths::standardized(destination);
    run->done = std::move(done);
    for (const auto &entry : storedBookmarks())
        run->candidates.insert(entry.first);
    for (const QString &root : manualRoots)
        run->candidates.insert(paths::standardized(root));

    for (const ClipModel &clip : std::as_const(m_clips)) {
        const QString key = eventKey(clip.folderURL);
        // An event whose parent already is the destination is not moved at all.
        if (parentOf(key) == run->destination)
            continue;
        // An empty selectedRoots means every root is selected.
        if (!selectedRoots.isEmpty() && !selectedRoots.contains(rootPath(key, run->candidates)))
            continue;
        run->selected.append(clip);
    }
    // Every exit path goes through this one closure, and a null done is simply not called.
    const auto finish = [run](LibraryMigrationOutcome outcome) {
        if (run->done)
            run->done(std::move(outcome));
    };
    if (run->selected.isEmpty()) {
        finish(LibraryMigrationOutcome::completed(0, 0));
        return;
    }
    // A destination inside a folder being moved would be moved into itself, and the clean-up
    // of the emptied folders would reach into it.
    for (const ClipModel &clip : std::as_const(run->selected)) {
        const QString root = rootPath(eventKey(clip.folderURL), run->candidates);
        // Both the event's root and the event's own folder are checked, since an event without a
        // covering root has no root above it to catch the case.
        if (isSameOrBelow(run->destination, root) ||
            isSameOrBelow(run->destination, eventKey(clip.folderURL))) {
            finish(LibraryMigrationOutcome::refused(
                QStringLiteral("The destination lies inside “%1”, which is being moved.")
                    .arg(paths::lastComponent(root))));
            return;
        }
    }

    QStringList folders;
    for (const ClipModel &clip : std::as_const(run->selected))
        folders.append(clip.folderURL);
    const SizeCache sizes = eventSizeCacheStorage();
    // An injected provider takes precedence; otherwise the platform query is used.
    const FreeSpaceProvider freeSpace =
        m_freeSpaceProvider ? m_freeSpaceProvider : FreeSpaceProvider(&FreeSpace::availableBytes);
    // The size estimate and free-space query happen in the operation's first stage. The returned
    // closure acts on their results.
    runFileOperation([this, run, folders, sizes, freeSpace, finish]() -> BackgroundStep {
        const int64_t needed = estimateMigrationSize(folders, sizes);
        // Free space is asked for only when something is to be copied; a zero estimate never
        // blocks the run.
        const std::optional<int64_t> available = needed > 0 ? freeSpace(run->destination) : std::nullopt;
        return [this, run, needed, available, finish] {
            // An unknown or non-positive figure does not stop the run. For example, needing 10 GB
            // with 4 GB available refuses with insufficientSpace(10 GB, 4 GB).
            if (available && *available >= 1 && *available < needed) {
                finish(LibraryMigrationOutcome::insufficientSpace(needed, *available));
                return;
            }
            // Reset before the loop starts; it is read at the start of each step, so a cancel
            // takes effect after the event being moved.
            m_libraryMigrationCancelFlag = false;
            setMigrating(true);
            setMigrationProgress(0);
            setMigrationMovedCount(0);
            m_libraryMigrationTotalCount = static_cast<int>(run->selected.size());
            emit libraryMigrationTotalCountChanged();

            // Each event's completion holds the loop; the loop holds itself only weakly.
            auto step = std::make_shared<std::function<void()>>();
            *step = [this, run, finish, weakStep = std::weak_ptr<std::function<void()>>(step)] {
                // Reached when every event is done or a cancel arrived. When nothing moved there
                // is nothing to clean, so it finishes at once.
                if (m_libraryMigrationCancelFlag || run->next >= run->selected.size()) {
                    setMigrating(false);
                    setMigrationCurrentName(QString());
                    if (run->moved == 0) {
                        finish(LibraryMigrationOutcome::completed(run->moved, run->failed));
                        return;
                    }
                    // Roots come from every selected event, including failed ones; the clean-up
                    // only removes folders that hold nothing.
                    QSet<QString> roots;
                    for (const ClipModel &clip : std::as_const(run->selected))
                        if (const auto root = coveringRoot(eventKey(clip.folderURL), run->candidates))
                            roots.insert(*root);
                    QStringList access;
                    // Access is opened for each root before the clean-up, and stopped only after
                    // it, in the final stage.
                    for (const QString &root : std::as_const(roots))
                        access.append(startScopedAccess(root));
                    const VolumeLayout layout = m_volumes.layout;
                    const auto isMountPoint = [layout](const QString &path) {
                        return layout.isMountPoint(path);
                    };
                    runFileOperation([run, roots, access, finish, isMountPoint]() -> BackgroundStep {
                        for (const QString &root : roots)
                            trashEmptyFolders(root, isMountPoint);
                        return [run, access, finish] {
                            for (const QString &url : access)
                                FolderAccess::stop(url);
                            finish(LibraryMigrationOutcome::completed(run->moved, run->failed));
                        };
                    });
                    return;
                }
                // next is advanced before the move starts, so the following step always takes the
                // next event.
                const ClipModel clip = run->selected.at(run->next++);
                setMigrationCurrentName(clip.name);
                const QString key = eventKey(clip.folderURL);
                const QString parent = parentOf(key);
                QString target;
                // The root's own name is kept, along with the path between the root and the event.
                // For example, root /V/Cam and event /V/Cam/Saved/E with destination /D give
                // target /D/Cam/Saved.
                if (const auto root = coveringRoot(key, run->candidates)) {
                    target = run->destination + QLatin1Char('/') + paths::lastComponent(*root);
                    if (parent.size() > root->size())
                        target += parent.mid(root->size());
                } else {
                    target = run->destination + QLatin1Char('/') + paths::lastComponent(parent);
                }
                // No result, or a result starting with "WARN:", counts as moved; any other string
                // counts as failed. The locked step keeps the loop alive until this callback runs.
                // For example, 3 done out of 4 gives progress 0.75.
                const auto counted = [this, run, step = weakStep.lock()](std::optional<QString> result) {
                    if (!result || result->startsWith(QLatin1String("WARN:"))) {
                        ++run->moved;
                        setMigrationMovedCount(run->moved);
                    } else {
                        ++run->failed;
                    }
                    setMigrationProgress(double(run->moved + run->failed) / double(run->selected.size()));
                    (*step)();
                };
                runFileOperation([this, clip, target, counted]() -> BackgroundStep {
                    QDir().mkpath(target); // a failure shows in the move itself
                    return [this, clip, target, counted] { copyOrMoveEvent(clip, target, counted); };
                });
            };
            (*step)();
        };
    });
}
