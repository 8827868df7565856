// Importing folders, adding copied events, and the opened and imported marks.

#include "library/EventFolderScan.h"
#include "library/EventKey.h"
#include "library/LibraryDefaults.h"
#include "library/LibraryViewModel.h"
#include "library/RecordedPaths.h"
#include "platform/FolderAccess.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <memory>

namespace
{

using paths::isRealFolder;

QStringList standardizedPaths(const QList<ClipFolder> &folders)
{
    QStringList list;
    for (const ClipFolder &folder : folders)
        list.append(eventKey(folder.url));
    return list;
}

} // namespace

void LibraryViewModel::importFolders(const QStringList &urls)
{
    QStringList started;
    QStringList chosen;
    for (const QString &url : urls) {
        if (FolderAccess::start(url))
            started.append(url);
        if (isRealFolder(url))
            chosen.append(url);
    }
    saveFolderBookmarks(chosen);

    const QString excludedKey = QString::fromLatin1(excludedPathsKey);
    QStringList excludedList = librarydefaults::stringArray(m_defaults, excludedKey).value_or(QStringList());
    for (const QString &folder : std::as_const(chosen)) {
        const QString p = eventKey(folder);
        excludedList.removeIf([&](const QString &e) { return e == p || e.startsWith(p + '/'); });
    }
    librarydefaults::setStringArray(m_defaults, excludedKey, excludedList);

    m_importQueue.push_back({chosen, started});
    if (m_importQueue.size() == 1 && !m_importWalkRunning)
        emit importingChanged();
    startNextImportWalk();
}

void LibraryViewModel::startNextImportWalk()
{
    if (m_importWalkRunning || m_importQueue.empty())
        return;
    const ImportWalk walk = m_importQueue.front();
    m_importQueue.pop_front();
    m_importWalkRunning = walk;
    // The walk below the chosen folders reads the whole tree (on a drive, for seconds): it runs
    // on the scan executor with the exclusions as they stand now, each folder's finds kept apart
    // by an empty entry so they come back in the order of the folders.
    const QStringList chosen = walk.chosen;
    const QSet<QString> excluded = excludedPaths();
    ScanWork work = [chosen, excluded]() {
        QStringList all;
        for (const QString &folder : chosen) {
            all += findEventFolders(folder, excluded);
            all.append(QString());
        }
        return all;
    };
    m_reload.scan(std::move(work), [this, walk](QStringList all) {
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
        finishImportWalk(walk, found);
    });
}

void LibraryViewModel::finishImportWalk(const ImportWalk &walk, const QList<QStringList> &foundPerFolder)
{
    const QString excludedKey = QString::fromLatin1(excludedPathsKey);
    // An event the user removed while the walk ran stays out.
    const QSet<QString> excludedNow = excludedPaths();
    QList<ClipFolder> newFolders;
    QStringList withoutEvents;
    for (qsizetype i = 0; i < walk.chosen.size() && i < foundPerFolder.size(); ++i) {
        QStringList found = foundPerFolder[i];
        if (found.isEmpty())
            withoutEvents.append(walk.chosen[i]);
        found.removeIf([&](const QString &path) { return excludedNow.contains(eventKey(path)); });
        // Remember a drive's events now, as a reload would: if the drive is detached before the
        // next reload, they stay listed from this record.
        if (!found.isEmpty())
            m_bookmarks.recordVolumeEventFolders(walk.chosen[i], found);
        for (const QString &path : std::as_const(found))
            newFolders.append(ClipFolder::make(path, false, false));
    }
    if (!withoutEvents.isEmpty()) {
        m_foldersWithoutEvents += withoutEvents;
        emit foldersWithoutEventsChanged();
    }
    newFolders = leaveOutNamesakes(newFolders);
    forgetExclusionsNamedLike(newFolders);
    // The import is over once its events are in the list (their records are read off the GUI
    // thread, below the folders whose access the import holds until then).
    appendNewFolders(newFolders, [this, walk] {
        for (const QString &url : std::as_const(walk.started))
            FolderAccess::stop(url);
        m_importWalkRunning.reset();
        startNextImportWalk();
        if (!isImporting())
            emit importingChanged();
    });
}

void LibraryViewModel::addImportedEvents(const QStringList &categoryFolders, const QString &destination)
{
    saveFolderBookmarks({destination});

    // The walk of the copied folders (and the look at which excluded events are back on disk)
    // reads the disk: it goes to the scan executor, which reports the folders found; the
    // excluded entries to forget travel beside them.
    const QStringList excludedBefore =
        librarydefaults::stringArray(m_defaults, QString::fromLatin1(excludedPathsKey))
            .value_or(QStringList());
    auto returned = std::make_shared<QStringList>(); // excluded entries copied back
    ScanWork walk = [categoryFolders, excludedBefore, returned]() {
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
            found += findEventFolders(folder, excluded);
        return found;
    };
    m_reload.scan(std::move(walk), [this, returned](QStringList found) {
        if (!returned->isEmpty()) {
            const QString excludedKey = QString::fromLatin1(excludedPathsKey);
            QStringList list = librarydefaults::stringArray(m_defaults, excludedKey).value_or(QStringList());
            const QSet<QString> back(returned->begin(), returned->end());
            if (list.removeIf([&](const QString &e) { return back.contains(e); }) > 0)
                librarydefaults::setStringArray(m_defaults, excludedKey, list);
        }
        // An event excluded meanwhile stays out.
        const QSet<QString> excluded = excludedPaths();
        QList<ClipFolder> newFolders;
        for (const QString &path : std::as_const(found))
            if (!excluded.contains(eventKey(path)))
                newFolders.append(ClipFolder::make(path, false, false));
        newFolders = leaveOutNamesakes(newFolders);
        forgetExclusionsNamedLike(newFolders);
        appendNewFolders(newFolders);
    });
}

QList<ClipFolder> LibraryViewModel::leaveOutNamesakes(const QList<ClipFolder> &found)
{
    // The library lists one event per dated folder name (the reload keeps the first registered
    // of several). A copy of a listed recording found elsewhere would be listed beside it until
    // the next reload dropped it without a word (with whatever the user did to it meanwhile):
    // it stays out now, and the window says which folder and why. A missing event's folder
    // found elsewhere comes in: it is what a relink (the drive access prompt runs one right
    // after its import) moves the missing event's records to.
    QSet<QString> present;
    QHash<QString, ClipFolder> byName;
    for (const ClipFolder &folder : std::as_const(m_clipFolders)) {
        const QString key = eventKey(folder.url);
        present.insert(key);
        if (!folder.isOffline && !lacksDatePrefix(key) && !byName.contains(paths::lastComponent(key)))
            byName.insert(paths::lastComponent(key), folder);
    }
    QList<ClipFolder> kept;
    QList<LeftOutEvent> leftOut;
    for (const ClipFolder &folder : found) {
        const QString key = eventKey(folder.url);
        if (present.contains(key) || lacksDatePrefix(key)) {
            kept.append(folder);
            continue;
        }
        const QString name = paths::lastComponent(key);
        if (const auto it = byName.constFind(name); it != byName.constEnd()) {
            const QString listed = eventKey(it->url);
            if (listed != key)
                leftOut.append({key, listed, false});
            continue;
        }
        byName.insert(name, folder);
        kept.append(folder);
    }
    addLeftOutEvents(leftOut);
    return kept;
}

void LibraryViewModel::addLeftOutEvents(const QList<LeftOutEvent> &events)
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

void LibraryViewModel::clearFoldersWithoutEvents()
{
    if (m_foldersWithoutEvents.isEmpty())
        return;
    m_foldersWithoutEvents.clear();
    emit foldersWithoutEventsChanged();
}

void LibraryViewModel::clearLeftOutEvents()
{
    if (m_leftOutEvents.isEmpty())
        return;
    m_leftOutEvents.clear();
    emit leftOutEventsChanged();
}

void LibraryViewModel::forgetExclusionsNamedLike(const QList<ClipFolder> &imported)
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
    const QString excludedKey = QString::fromLatin1(excludedPathsKey);
    QStringList list = librarydefaults::stringArray(m_defaults, excludedKey).value_or(QStringList());
    if (list.removeIf([&](const QString &e) { return names.contains(paths::lastComponent(e)); }) > 0)
        librarydefaults::setStringArray(m_defaults, excludedKey, list);
}

void LibraryViewModel::appendNewFolders(const QList<ClipFolder> &found, std::function<void()> done)
{
    const QStringList presentList = standardizedPaths(m_clipFolders);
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
    if (!kept.isEmpty())
        setClipFolders(m_clipFolders + kept);
    rebuildClips([this, keptPaths, done = std::move(done)] {
        QList<ClipModel> added;
        for (const ClipModel &clip : std::as_const(m_clips))
            if (keptPaths.contains(eventKey(clip.folderURL)))
                added.append(clip);
        markFreshlyImported(added);
        if (done)
            done();
    });
}

void LibraryViewModel::publishClips(QList<ClipModel> clips)
{
    setClips(std::move(clips));

    refreshTagCache();
    refreshNoteCache();
    refreshEditBadges();
    refreshEventDurations();
    refreshEventSizes();
    refreshEventMetadataCache();

    if (m_pendingAccessVolumePrompt &&
        std::none_of(m_clips.begin(), m_clips.end(), [](const ClipModel &c) { return c.isOffline; }))
        setPendingAccessVolumePrompt(std::nullopt);
}

// ---- Marks ----

void LibraryViewModel::markOpened(const ClipModel &clip)
{
    m_marks.markOpened(clip.folderURL);
    if (m_freshlyImportedPaths.remove(eventKey(clip.folderURL)))
        emit freshlyImportedPathsChanged();
}

QDateTime LibraryViewModel::folderCreationDate(const ClipModel &clip)
{
    const QString key = eventKey(clip.folderURL);
    if (const auto it = m_folderCreationDateCache.constFind(key); it != m_folderCreationDateCache.constEnd())
        return *it;
    // Many Linux file systems report no birth time; the time the folder's entry last changed
    // is the closest substitute they keep.
    const QFileInfo info(clip.folderURL);
    QDateTime date;
    if (info.exists()) {
        date = info.birthTime();
        if (!date.isValid())
            date = info.metadataChangeTime();
    }
    if (!date.isValid())
        date = QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()); // the distant past
    m_folderCreationDateCache.insert(key, date);
    return date;
}
