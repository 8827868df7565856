/*
 * Moves the library's events into a destination folder one at a time, then trashes the source
 * folders they left empty. migrateLibrary gathers candidate roots from the stored bookmarks and
 * the manual roots, selects the clips and refuses a destination inside a moved folder; on the
 * file-operation executor it estimates the size and checks the free space before it starts. Each
 * moveNext step creates the target folder in the background, then hands the event to the move
 * callback, whose answer counts it and starts the next step. A shared Run carries the selection
 * and the counters across these asynchronous steps, and finish clears the emptied folders under
 * scoped access before it reports the outcome.
 */
#include "library/LibraryMigration.h"

#include "library/EventKey.h"
#include "library/LibraryEventList.h"
#include "library/LibraryFolderAccess.h"
#include "model/PlainStringOrder.h"
#include "platform/FolderAccess.h"
#include "platform/FreeSpace.h"
#include "platform/Paths.h"
#include "platform/Trash.h"
#include "platform/VolumeLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

// The slash appended to `folder` keeps "/a/bc" from counting as below "/a/b"; the folder "/"
// contains every path.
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

// lstat reports a symbolic link as itself, not its target, so S_ISDIR fails for a link and
// clearEmptied never follows one.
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

// `depth` counts levels below the starting folder; the walk gives up beyond 64 levels.
void clearEmptied(const QString &folder, int depth, const std::function<bool(const QString &)> &isMountPoint)
{
    const auto self = statOf(folder);
    const auto parent = statOf(paths::parentOf(folder));
    if (!self || !S_ISDIR(self->st_mode) || depth > 64)
        return; // never a link
    // A mount point (a drive's own top folder) is never trashed; below the top one, it is
    // another volume and not entered at all.
    const bool mountPoint =
        !parent || parent->st_dev != self->st_dev || (isMountPoint && isMountPoint(folder));
    // At depth 0 a mount point is still walked so that its subfolders can be cleared; only the
    // mount point itself is kept, by the check after the walk.
    if (mountPoint && depth > 0)
        return;
    const auto before = entriesOf(folder);
    if (!before)
        return;
    for (const QString &name : *before) {
        const QString child = folder + QLatin1Char('/') + name;
        if (const auto st = statOf(child); st && S_ISDIR(st->st_mode))
            clearEmptied(child, depth + 1, isMountPoint);
    }
    // Listed again because the recursion may have trashed subfolders that appeared in the first
    // listing.
    const auto after = entriesOf(folder);
    if (!after || mountPoint)
        return;
    // The folder goes only when every remaining entry is a clutter name and a regular file; an
    // empty folder passes at once.
    for (const QString &name : *after) {
        const auto st = statOf(folder + QLatin1Char('/') + name);
        if (!isClutter(name) || !st || !S_ISREG(st->st_mode))
            return; // holds something: stays
    }
    if (Trash::moveToTrash(folder).ok())
        return;
    // No Trash for it: remove the clutter and then the folder itself, which the system refuses
    // if anything arrived meanwhile.
    for (const QString &name : *after)
        QFile::remove(folder + QLatin1Char('/') + name);
    ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace

// One migration's state, held by a shared_ptr so that it outlives each queued step. `next` indexes
// the next clip in `selected`; `moved` and `failed` count the answers so far.
struct LibraryMigration::Run {
    QString destination;
    QSet<QString> candidates;
    QList<ClipModel> selected;
    std::function<void(LibraryMigrationOutcome)> done;
    qsizetype next = 0;
    int moved = 0;
    int failed = 0;

    void finish(LibraryMigrationOutcome outcome) const
    {
        if (done)
            done(std::move(outcome));
    }
};

LibraryMigration::LibraryMigration(Parts parts, BackgroundExecutor fileOperations, MoveEvent moveEvent,
                                   QObject *parent)
    : QObject(parent), m_parts(parts), m_fileOperations(std::move(fileOperations)),
      m_moveEvent(std::move(moveEvent))
{
}

// Each event key is mapped to its root among the stored bookmark paths; the set drops duplicates
// before the plain sort.
QList<LibraryRoot> LibraryMigration::libraryRoots() const
{
    QSet<QString> candidates;
    for (const auto &entry : m_parts.access.storedBookmarks())
        candidates.insert(entry.first);
    QSet<QString> roots;
    for (const ClipModel &clip : m_parts.list.clips())
        roots.insert(rootPath(eventKey(clip.folderURL), candidates));
    QList<LibraryRoot> list;
    for (const QString &path : sortedPlain(QStringList(roots.begin(), roots.end())))
        list.append(LibraryRoot::make(path, m_parts.volumes));
    return list;
}

// Uncached folders count only their direct regular files, skipping links and subfolders; for
// example, an uncached folder holding files of 10 and 20 bytes adds 30.
int64_t LibraryMigration::estimateSize(const QStringList &folders, const LibraryRowCaches::SizeCache &sizeCache)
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

void LibraryMigration::trashEmptyFolders(const QString &folder,
                                         const std::function<bool(const QString &)> &isMountPoint)
{
    // The walk starts at depth 0, so `folder` itself is trashed too when it is emptied and is no
    // mount point.
    clearEmptied(paths::standardized(folder), 0, isMountPoint);
}

void LibraryMigration::setMigrating(bool migrating)
{
    // Signals only on a real change; the other setters signal every time.
    if (m_isMigrating == migrating)
        return;
    m_isMigrating = migrating;
    emit isMigratingChanged();
}

void LibraryMigration::setProgress(double progress)
{
    m_progress = progress;
    emit progressChanged();
}

void LibraryMigration::setCurrentName(const QString &name)
{
    m_currentName = name;
    emit currentNameChanged();
}

void LibraryMigration::setMovedCount(int count)
{
    m_movedCount = count;
    emit movedCountChanged();
}

void LibraryMigration::migrateLibrary(const QString &destination, const QSet<QString> &selectedRoots,
                                      const QSet<QString> &manualRoots,
                                      std::function<void(LibraryMigrationOutcome)> done)
{
    auto run = std::make_shared<Run>();
    run->destination = paths::standardized(destination);
    run->done = std::move(done);
    for (const auto &entry : m_parts.access.storedBookmarks())
        run->candidates.insert(entry.first);
    for (const QString &root : manualRoots)
        run->candidates.insert(paths::standardized(root));

    for (const ClipModel &clip : m_parts.list.clips()) {
        const QString key = eventKey(clip.folderURL);
        // An event already directly inside the destination would be moved onto itself.
        if (paths::parentOf(key) == run->destination)
            continue;
        // An empty `selectedRoots` selects every event.
        if (!selectedRoots.isEmpty() && !selectedRoots.contains(rootPath(key, run->candidates)))
            continue;
        run->selected.append(clip);
    }
    // Nothing to move: the run reports completion without changing the progress state or touching
    // the disk.
    if (run->selected.isEmpty()) {
        run->finish(LibraryMigrationOutcome::completed(0, 0));
        return;
    }
    // A destination inside a folder being moved would be moved into itself, and the clean-up
    // of the emptied folders would reach into it.
    for (const ClipModel &clip : std::as_const(run->selected)) {
        const QString root = rootPath(eventKey(clip.folderURL), run->candidates);
        if (isSameOrBelow(run->destination, root) ||
            isSameOrBelow(run->destination, eventKey(clip.folderURL))) {
            run->finish(LibraryMigrationOutcome::refused(
                QStringLiteral("The destination lies inside “%1”, which is being moved.")
                    .arg(paths::lastComponent(root))));
            return;
        }
    }

    QStringList folders;
    for (const ClipModel &clip : std::as_const(run->selected))
        folders.append(clip.folderURL);
    // The sizes are taken by value on the GUI thread, so the background step reads its own copy.
    const LibraryRowCaches::SizeCache sizes = m_parts.caches.sizes();
    const FreeSpaceProvider freeSpace =
        m_freeSpaceProvider ? m_freeSpaceProvider : FreeSpaceProvider(&FreeSpace::availableBytes);
    m_fileOperations([this, run, folders, sizes, freeSpace]() -> BackgroundStep {
        const int64_t needed = estimateSize(folders, sizes);
        // When nothing is needed, the free space is not asked for.
        const std::optional<int64_t> available = needed > 0 ? freeSpace(run->destination) : std::nullopt;
        return [this, run, needed, available] {
            // An unknown or zero free space never refuses; only a known positive amount below the
            // need does. For example, needed 5000 and available 3000 gives insufficientSpace(5000,
            // 3000).
            if (available && *available >= 1 && *available < needed) {
                run->finish(LibraryMigrationOutcome::insufficientSpace(needed, *available));
                return;
            }
            // Reset so that a cancel left over from an earlier run does not stop this one before
            // its first event.
            m_cancelFlag = false;
            setMigrating(true);
            setProgress(0);
            setMovedCount(0);
            m_totalCount = static_cast<int>(run->selected.size());
            emit totalCountChanged();
            moveNext(run);
        };
    });
}

void LibraryMigration::moveNext(const std::shared_ptr<Run> &run)
{
    // The cancel flag is read only here, between events, so the event in flight always completes.
    if (m_cancelFlag || run->next >= run->selected.size()) {
        finish(run);
        return;
    }
    const ClipModel clip = run->selected.at(run->next++);
    setCurrentName(clip.name);
    const QString key = eventKey(clip.folderURL);
    const QString parent = paths::parentOf(key);
    QString target;
    // The target recreates the root inside the destination, for example root /a/lib and event
    // /a/lib/2020/ev give target <destination>/lib/2020. Without a covering root the event's
    // parent folder name is used: /x/day/ev gives <destination>/day.
    if (const auto root = coveringRoot(key, run->candidates)) {
        target = run->destination + QLatin1Char('/') + paths::lastComponent(*root);
        if (parent.size() > root->size())
            target += parent.mid(root->size());
    } else {
        target = run->destination + QLatin1Char('/') + paths::lastComponent(parent);
    }
    // A nullopt or a "WARN:" answer counts as moved; the progress covers both outcomes, so 3
    // answered of 4 gives 0.75. Each answer starts the next step, which chains the whole run.
    const auto counted = [this, run](std::optional<QString> result) {
        if (!result || result->startsWith(QLatin1String("WARN:"))) {
            ++run->moved;
            setMovedCount(run->moved);
        } else {
            ++run->failed;
        }
        setProgress(double(run->moved + run->failed) / double(run->selected.size()));
        moveNext(run);
    };
    m_fileOperations([this, clip, target, counted]() -> BackgroundStep {
        // The folder is created off the GUI thread; the move itself then runs on the GUI thread.
        QDir().mkpath(target); // a failure shows in the move itself
        return [this, clip, target, counted] { m_moveEvent(clip, target, counted); };
    });
}

void LibraryMigration::finish(const std::shared_ptr<Run> &run)
{
    setMigrating(false);
    setCurrentName(QString());
    // Nothing moved means no folder was emptied, so the clean-up is skipped.
    if (run->moved == 0) {
        run->finish(LibraryMigrationOutcome::completed(run->moved, run->failed));
        return;
    }
    QSet<QString> roots;
    for (const ClipModel &clip : std::as_const(run->selected))
        if (const auto root = coveringRoot(eventKey(clip.folderURL), run->candidates))
            roots.insert(*root);
    // Access to each covering root starts on the GUI thread before the background walk and stops
    // in the step that returns after it.
    QStringList access;
    for (const QString &root : std::as_const(roots))
        access.append(m_parts.access.startScopedAccess(root));
    // Copied so that the background lambda holds its own layout rather than a reference to
    // m_parts.
    const VolumeLayout layout = m_parts.volumes;
    const auto isMountPoint = [layout](const QString &path) { return layout.isMountPoint(path); };
    m_fileOperations([run, roots, access, isMountPoint]() -> BackgroundStep {
        for (const QString &root : roots)
            trashEmptyFolders(root, isMountPoint);
        return [run, access] {
            for (const QString &url : access)
                FolderAccess::stop(url);
            run->finish(LibraryMigrationOutcome::completed(run->moved, run->failed));
        };
    });
}
