#include "library/LibraryImport.h"

#include "library/EventFolderScan.h"
#include "library/EventKey.h"
#include "library/LibraryBookmarks.h"
#include "library/LibraryEventList.h"
#include "library/LibraryExclusions.h"
#include "library/LibraryMarks.h"
#include "library/LibraryReload.h"
#include "library/RecordedPaths.h"
#include "platform/FolderAccess.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>

namespace
{

QStringList standardizedPaths(const QList<ClipFolder> &folders)
{
    QStringList list;
    for (const ClipFolder &folder : folders)
        list.append(eventKey(folder.url));
    return list;
}

} // namespace

LibraryImport::LibraryImport(Parts parts, QObject *parent) : QObject(parent), m_parts(parts)
{
    connect(&m_parts.reload, &LibraryReload::finished, this, &LibraryImport::runStepsWaitingForReload);
}

LibraryImport::~LibraryImport()
{
    if (m_running)
        m_queue.push_front(*m_running);
    for (const Walk &walk : m_queue)
        for (const QString &url : walk.started)
            FolderAccess::stop(url);
}

void LibraryImport::importFolders(const QStringList &urls)
{
    QStringList started;
    QStringList chosen;
    for (const QString &url : urls) {
        if (FolderAccess::start(url))
            started.append(url);
        if (paths::isRealFolder(url))
            chosen.append(url);
    }
    m_parts.bookmarks.save(chosen);

    QStringList keys;
    for (const QString &folder : std::as_const(chosen))
        keys.append(eventKey(folder));
    m_parts.exclusions.removeBelow(keys);

    m_queue.push_back({chosen, started});
    if (m_queue.size() == 1 && !m_running)
        emit importingChanged();
    startNextWalk();
}

void LibraryImport::startNextWalk()
{
    if (m_running || m_queue.empty())
        return;
    const Walk walk = m_queue.front();
    m_queue.pop_front();
    m_running = walk;
    // The walk below the chosen folders reads the whole tree (on a drive, for seconds): it runs
    // on the scan executor with the exclusions as they stand now, each folder's finds kept apart
    // by an empty entry so they come back in the order of the folders.
    const QStringList chosen = walk.chosen;
    const QSet<QString> excluded = m_parts.exclusions.paths();
    LibraryReload::ScanWork work = [chosen, excluded, pool = &m_parts.pool]() {
        QStringList all;
        for (const QString &folder : chosen) {
            all += findEventFolders(folder, excluded, *pool);
            all.append(QString());
        }
        return all;
    };
    m_parts.reload.scan(std::move(work), [this, walk](QStringList all) {
        QList<QStringList> found;
        QStringList current;
        for (const QString &path : std::as_const(all)) {
            if (path.isEmpty()) {
                found.append(current);
                current.clear();
            } else {
                current.append(path);
            }
        }
        whenNotReloading([this, walk, found] { finishWalk(walk, found); });
    });
}

void LibraryImport::whenNotReloading(std::function<void()> step)
{
    m_waitingForReload.push_back(std::move(step));
    runStepsWaitingForReload();
}

void LibraryImport::runStepsWaitingForReload()
{
    while (!m_waitingForReload.empty() && !m_parts.reload.isReloading()) {
        const std::function<void()> step = std::move(m_waitingForReload.front());
        m_waitingForReload.pop_front();
        step();
    }
}

void LibraryImport::finishWalk(const Walk &walk, const QList<QStringList> &foundPerFolder)
{
    // An event the user removed while the walk ran stays out.
    const QSet<QString> excludedNow = m_parts.exclusions.paths();
    QList<ClipFolder> newFolders;
    QStringList withoutEvents;
    QSet<QString> chosenKeys;
    for (const QString &folder : walk.chosen)
        chosenKeys.insert(eventKey(folder));
    for (qsizetype i = 0; i < walk.chosen.size() && i < foundPerFolder.size(); ++i) {
        QStringList found = foundPerFolder[i];
        if (found.isEmpty())
            withoutEvents.append(walk.chosen[i]);
        found.removeIf([&](const QString &path) { return excludedNow.contains(eventKey(path)); });
        // Remember a drive's events now, as a reload would: if the drive is detached before the
        // next reload, they stay listed from this record.
        if (!found.isEmpty())
            m_parts.bookmarks.recordVolumeEventFolders(walk.chosen[i], found);
        for (const QString &path : std::as_const(found))
            newFolders.append(ClipFolder::make(path, false, false));
    }
    if (!withoutEvents.isEmpty()) {
        m_foldersWithoutEvents += withoutEvents;
        emit foldersWithoutEventsChanged();
    }
    const Kept kept = leaveOutNamesakes(newFolders, chosenKeys);
    forgetExclusionsNamedLike(kept.folders);
    // The import is over once its events are in the list (their records are read off the GUI
    // thread, below the folders whose access the import holds until then).
    appendNewFolders(kept.folders, kept.replaced, [this, walk] {
        for (const QString &url : std::as_const(walk.started))
            FolderAccess::stop(url);
        m_running.reset();
        startNextWalk();
        if (!isImporting())
            emit importingChanged();
    });
}

void LibraryImport::addImportedEvents(const QStringList &categoryFolders, const QString &destination)
{
    m_parts.bookmarks.save({destination});

    // The walk of the copied folders (and the look at which excluded events are back on disk)
    // reads the disk: it goes to the scan executor, which reports the folders found; the
    // excluded entries to forget travel beside them.
    const QSet<QString> excludedBefore = m_parts.exclusions.paths();
    auto returned = std::make_shared<QStringList>(); // excluded entries copied back
    LibraryReload::ScanWork walk = [categoryFolders, excludedBefore, returned, pool = &m_parts.pool]() {
        QSet<QString> excluded;
        for (const QString &entry : excludedBefore) {
            bool back = false;
            for (const QString &folder : categoryFolders)
                back = back || (entry.startsWith(eventKey(folder) + '/') && QFileInfo::exists(entry));
            if (back)
                returned->append(entry);
            else
                excluded.insert(entry);
        }
        QStringList found;
        for (const QString &folder : categoryFolders)
            found += findEventFolders(folder, excluded, *pool);
        return found;
    };
    m_parts.reload.scan(std::move(walk), [this, returned](QStringList found) {
        whenNotReloading([this, returned, found] { listImportedEvents(*returned, found); });
    });
}

void LibraryImport::listImportedEvents(const QStringList &returned, const QStringList &found)
{
    if (!returned.isEmpty()) {
        const QSet<QString> back(returned.begin(), returned.end());
        m_parts.exclusions.removeIf([&](const QString &e) { return back.contains(e); });
    }
    // An event excluded meanwhile stays out.
    const QSet<QString> excluded = m_parts.exclusions.paths();
    QList<ClipFolder> newFolders;
    for (const QString &path : found)
        if (!excluded.contains(eventKey(path)))
            newFolders.append(ClipFolder::make(path, false, false));
    const QList<ClipFolder> kept = leaveOutNamesakes(newFolders).folders;
    forgetExclusionsNamedLike(kept);
    appendNewFolders(kept);
}

LibraryImport::Kept LibraryImport::leaveOutNamesakes(const QList<ClipFolder> &found,
                                                     const QSet<QString> &chosen)
{
    // The library lists one event per dated folder name (the reload keeps the first registered
    // of several). A copy of a listed recording found elsewhere would be listed beside it until
    // the next reload dropped it without a word (with whatever the user did to it meanwhile):
    // it stays out now, and the window says which folder and why. A missing event's folder
    // found elsewhere comes in: it is what a relink (the drive access prompt runs one right
    // after its import) moves the missing event's records to.
    QSet<QString> present;
    QHash<QString, QString> byName; // dated name -> the folder listed (or kept) under it
    for (const ClipFolder &folder : m_parts.list.clipFolders()) {
        const QString key = eventKey(folder.url);
        present.insert(key);
        if (!folder.isOffline && !lacksDatePrefix(key) && !byName.contains(paths::lastComponent(key)))
            byName.insert(paths::lastComponent(key), key);
    }
    Kept kept;
    QList<LeftOutEvent> leftOut;
    // An event folder the user chose itself is the one to list under its name, whichever folder
    // of that name the list holds (the first of several chosen in one import).
    QSet<QString> claimed;
    for (const ClipFolder &folder : found) {
        const QString key = eventKey(folder.url);
        const QString name = paths::lastComponent(key);
        if (!chosen.contains(key) || present.contains(key) || lacksDatePrefix(key) || claimed.contains(name))
            continue;
        claimed.insert(name);
        if (const auto it = byName.constFind(name); it != byName.constEnd()) {
            kept.replaced.insert(*it, key);
            leftOut.append({*it, key, false});
        }
        byName.insert(name, key);
    }
    for (const ClipFolder &folder : found) {
        const QString key = eventKey(folder.url);
        if (present.contains(key) || lacksDatePrefix(key)) {
            kept.folders.append(folder);
            continue;
        }
        const QString name = paths::lastComponent(key);
        if (const auto it = byName.constFind(name); it != byName.constEnd()) {
            if (*it == key)
                kept.folders.append(folder);
            else
                leftOut.append({key, *it, false});
            continue;
        }
        byName.insert(name, key);
        kept.folders.append(folder);
    }
    addLeftOutEvents(leftOut);
    return kept;
}

void LibraryImport::addLeftOutEvents(const QList<LeftOutEvent> &events)
{
    bool added = false;
    for (const LeftOutEvent &event : events) {
        const bool known = std::any_of(m_leftOutEvents.begin(), m_leftOutEvents.end(),
                                       [&](const LeftOutEvent &e) { return e.folder == event.folder; });
        if (!known) {
            m_leftOutEvents.append(event);
            added = true;
        }
    }
    if (added)
        emit leftOutEventsChanged();
}

void LibraryImport::clearFoldersWithoutEvents()
{
    if (m_foldersWithoutEvents.isEmpty())
        return;
    m_foldersWithoutEvents.clear();
    emit foldersWithoutEventsChanged();
}

void LibraryImport::clearLeftOutEvents()
{
    if (m_leftOutEvents.isEmpty())
        return;
    m_leftOutEvents.clear();
    emit leftOutEventsChanged();
}

void LibraryImport::forgetExclusionsNamedLike(const QList<ClipFolder> &imported)
{
    // The reload hides every folder that bears the dated name of an excluded one (the same
    // recording found at another place). Events the user brings in on purpose, by an import or
    // a copy from the drive, must not be hidden by the exclusion of a namesake deleted or
    // removed before: that exclusion goes. The namesake itself stays out of the list, as its
    // removal took its imported mark.
    QSet<QString> names;
    for (const ClipFolder &folder : imported)
        if (const QString key = eventKey(folder.url); !lacksDatePrefix(key))
            names.insert(paths::lastComponent(key));
    if (names.isEmpty())
        return;
    m_parts.exclusions.removeIf([&](const QString &e) { return names.contains(paths::lastComponent(e)); });
}

void LibraryImport::appendNewFolders(const QList<ClipFolder> &found, const QHash<QString, QString> &replaced,
                                     std::function<void()> done)
{
    LibraryEventList &list = m_parts.list;
    const QStringList presentList = standardizedPaths(list.clipFolders());
    const QSet<QString> present(presentList.begin(), presentList.end());
    QList<ClipFolder> kept;
    QSet<QString> keptPaths;
    for (const ClipFolder &folder : found) {
        const QString path = eventKey(folder.url);
        if (present.contains(path))
            continue;
        kept.append(folder);
        keptPaths.insert(path);
    }
    // A listed folder that gives way to a chosen one of its name leaves the list, and its
    // registration goes to that folder at once (the next reload lists the chosen one, even if
    // the program ends before its record is built); the folder and its records stay as they are.
    QList<ClipFolder> listed = list.clipFolders();
    for (auto it = replaced.constBegin(); it != replaced.constEnd(); ++it)
        m_parts.marks.moveImportedMark(it.key(), it.value());
    if (!replaced.isEmpty())
        listed.removeIf([&](const ClipFolder &folder) { return replaced.contains(eventKey(folder.url)); });
    if (!kept.isEmpty() || !replaced.isEmpty())
        list.setClipFolders(listed + kept);
    m_parts.reload.rebuildClips([&list, keptPaths, done = std::move(done)] {
        QList<ClipModel> added;
        for (const ClipModel &clip : list.clips())
            if (keptPaths.contains(eventKey(clip.folderURL)))
                added.append(clip);
        list.markFreshlyImported(added);
        if (done)
            done();
    });
}
