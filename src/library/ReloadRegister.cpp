/*
 * Holds one reload's view of the imported marks. read() loads and prunes them, groupByName()
 * indexes them by folder name, and the later steps use those indexes to filter found folders,
 * settle duplicate registrations, list missing events and, when relinking, move marks to events
 * found elsewhere. m_marks is the working copy; each step that changes the stored register loads
 * it again from LibraryMarks, edits that copy and stores it only when something was removed or
 * moved. A normal reload keeps only the earliest mark of each dated name, recording in
 * m_outvotedBy which mark outvoted which for keepRegistered.
 */
#include "library/ReloadRegister.h"

#include "library/EventKey.h"
#include "library/LibraryEventList.h"
#include "library/LibraryListFilters.h"
#include "library/RecordedPaths.h"
#include "platform/Paths.h"

#include <algorithm>

QString ReloadRegister::nameOf(const QString &path)
{
    return paths::lastComponent(eventKey(path));
}

ReloadRegister::ReloadRegister(LibraryMarks &marks, const VolumeLayout &volumes, bool relinking)
    : m_store(marks), m_volumes(volumes), m_relinking(relinking)
{
}

void ReloadRegister::read(const QSet<QString> &found, const KeyTest &onDetachedDrive)
{
    // A mark of an undated folder name is kept while that folder is an event the scans found (an
    // event whose folder the user renamed) or lies on a detached drive.
    m_marks = m_store.load(Mark::imported);
    QStringList undated = LibraryMarks::undatedMarkKeys(m_marks);
    undated.removeIf([&](const QString &k) { return found.contains(k) || onDetachedDrive(k); });
    // The forgotten keys leave both the working copy and a fresh load of the store, so the stored
    // register forgets them too; the store is written only when there is something to forget.
    if (!undated.isEmpty()) {
        for (const QString &k : undated)
            m_marks.erase(k);
        LibraryMarks::Timestamps stored = m_store.load(Mark::imported);
        for (const QString &k : undated)
            stored.erase(k);
        m_store.store(Mark::imported, stored);
    }
    groupByName();
}

void ReloadRegister::groupByName()
{
    // Each mark's name is worked out once: a library holds thousands of marks.
    for (const auto &[k, t] : m_marks) {
        // Names come from the standardized key, so two spellings of one path share a name.
        const QString name = nameOf(k);
        m_nameOfMark.insert(k, name);
        m_byName[name].emplace_back(k, t);
    }
    if (!m_relinking) {
        for (auto it = m_byName.begin(); it != m_byName.end(); ++it) {
            Registrations &group = it.value();
            // Folders of one undated name are different events told apart by place.
            if (group.size() < 2 || lacksDatePrefix(it.key()))
                continue;
            m_duplicateNames.insert(it.key());
            // Ascending time puts the earliest registration first. Example: marks at times 5, 3
            // and 9 sort to 3, 5, 9; the mark at 3 stays, and those at 5 and 9 leave m_marks and
            // are mapped to it in m_outvotedBy.
            std::stable_sort(group.begin(), group.end(),
                             [](const auto &a, const auto &b) { return a.second < b.second; });
            for (size_t i = 1; i < group.size(); ++i) {
                m_marks.erase(group[i].first);
                m_outvotedBy.insert(eventKey(group[i].first), eventKey(group.front().first));
            }
            // Only the winner stays in the group, so the name's recorded paths and preferred mark
            // below come from it alone.
            group.resize(1);
        }
    }
    for (auto it = m_byName.begin(); it != m_byName.end(); ++it) {
        Registrations &group = it.value();
        // Every group holds at least one mark, so every name gets a list; a standardized key
        // reached through two marks is added once.
        QStringList &recorded = m_pathsByName[it.key()];
        for (const auto &mark : group) {
            const QString key = eventKey(mark.first);
            if (!recorded.contains(key))
                recorded.append(key);
        }
        if (group.size() > 1)
            std::stable_sort(group.begin(), group.end(), [&](const auto &a, const auto &b) {
                return externalFirstByValue(a, b, m_volumes);
            });
        m_preferredByName.insert(it.key(), group.front().first);
    }
}

QSet<QString> ReloadRegister::registeredPaths() const
{
    QSet<QString> paths;
    for (const QStringList &recorded : m_pathsByName)
        for (const QString &path : recorded)
            paths.insert(path);
    return paths;
}

QList<LeftOutEvent> ReloadRegister::keepRegistered(QList<ClipFolder> &found)
{
    QList<ClipFolder> kept;
    QList<ClipFolder> outvoted; // registered copies of a recording registered earlier elsewhere
    for (const ClipFolder &folder : std::as_const(found)) {
        // A name with recorded paths but no match for this folder is also added to
        // m_unmatchedNames here.
        if (matchesRecordedPath(folder, m_pathsByName, m_unmatchedNames, m_volumes))
            kept.append(folder);
        else if (m_outvotedBy.contains(eventKey(folder.url)))
            outvoted.append(folder);
    }
    found = kept;
    QList<LeftOutEvent> leftOut;
    for (const ClipFolder &folder : std::as_const(outvoted)) {
        const QString key = eventKey(folder.url);
        const QString name = nameOf(key);
        // The replacement is the kept folder of the same name when one was found; otherwise it is
        // the outvoting mark, reported as offline since no folder of it was found.
        const auto listed = std::find_if(found.cbegin(), found.cend(),
                                         [&](const ClipFolder &f) { return nameOf(f.url) == name; });
        if (listed != found.cend())
            leftOut.append({key, eventKey(listed->url), listed->isOffline});
        else
            leftOut.append({key, m_outvotedBy.value(key), true});
    }
    return leftOut;
}

void ReloadRegister::settleDuplicates(QList<ClipFolder> &found, const QList<LeftOutEvent> &leftOut)
{
    // Only a normal reload fills m_duplicateNames, so a relinking reload returns here.
    if (m_duplicateNames.isEmpty())
        return;
    LibraryMarks::Timestamps stored = m_store.load(Mark::imported);
    bool removed = false;
    for (ClipFolder &folder : found) {
        const QString name = nameOf(folder.url);
        if (folder.isOffline || folder.isMoved || !m_duplicateNames.contains(name))
            continue;
        const QString own = eventKey(folder.url);
        // At the place it was registered it did not move, however many copies were registered
        // elsewhere; found through the drive's own folder under another mount, it did.
        if (!m_pathsByName.value(name).contains(own))
            folder.isMoved = true;
        // Every other stored mark of this name is erased and the folder's own path is kept; erase
        // returns the next iterator, so no entry is skipped.
        for (auto it = stored.begin(); it != stored.end();) {
            if (nameOf(it->first) == name && it->first != own) {
                it = stored.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
    }
    // A copy left out is told once: its registration goes with it (the folder and what it holds
    // stay as they are).
    for (const LeftOutEvent &event : leftOut)
        removed = stored.erase(event.folder) > 0 || removed;
    if (removed)
        m_store.store(Mark::imported, stored);
}

QStringList ReloadRegister::missingEvents(const QList<ClipFolder> &found, const QSet<QString> &withUserData,
                                          const KeyTest &listable) const
{
    QSet<QString> foundPaths;
    QSet<QString> foundNames;
    for (const ClipFolder &folder : found) {
        const QString key = eventKey(folder.url);
        foundPaths.insert(key);
        foundNames.insert(nameOf(key));
    }
    QStringList missing;
    for (const auto &[k, t] : m_marks) {
        Q_UNUSED(t);
        const QString name = m_nameOfMark.value(k);
        // Skipped when a found folder has this path or this name, or when listable rejects it.
        if (foundPaths.contains(k) || foundNames.contains(name) || !listable(k))
            continue;
        // Only the preferred registration of a name is listed, so each name yields at most one
        // missing event.
        if (const auto preferred = m_preferredByName.constFind(name);
            preferred != m_preferredByName.constEnd() && *preferred != k)
            continue;
        // In a normal reload a mark is listed only when it holds user data or its name had a
        // failed match.
        if (!m_relinking && !withUserData.contains(k) && !m_unmatchedNames.contains(name))
            continue;
        missing.append(k);
    }
    return missing;
}

void ReloadRegister::relinkMovedEvents(LibraryEventList &list, const MigrateKeys &migrateKeys)
{
    if (!m_relinking)
        return;
    LibraryMarks::Timestamps stored = m_store.load(Mark::imported);
    QSet<QString> onlinePaths;
    // Paths of the listed online events; a registration one of them holds is never a candidate.
    for (const ClipModel &clip : onlineEvents(list.clips()))
        onlinePaths.insert(eventKey(clip.folderURL));
    bool movedAny = false;
    for (qsizetype i = 0; i < list.clips().size(); ++i) {
        const ClipModel clip = list.clips()[i];
        if (clip.isOffline)
            continue;
        const QString path = eventKey(clip.folderURL);
        const QString name = nameOf(path);
        // An event already marked at its own path, or whose name has no registration, is left as
        // it is.
        if (stored.count(path) || !m_pathsByName.contains(name))
            continue;
        QStringList candidates = pathsNotIn(m_pathsByName.value(name), onlinePaths);
        if (candidates.isEmpty())
            continue;
        // Sorting first fixes the pick among equal marks: newerMarkFirst replaces only on a
        // strictly newer mark, so the alphabetically first path of the newest ones wins.
        std::sort(candidates.begin(), candidates.end());
        QString old = candidates.front();
        for (const QString &c : std::as_const(candidates))
            if (newerMarkFirst(c, old, stored))
                old = c;
        // migrateKeys runs even when the old path has no stored mark; the mark itself moves only
        // when it exists.
        migrateKeys(old, clip.folderURL);
        if (const auto it = stored.find(old); it != stored.end()) {
            const double time = it->second;
            stored.erase(it);
            stored[path] = time;
            movedAny = true;
        }
        // The clip is built anew from its folder after its records moved, so it shows what it took
        // over.
        list.replaceClip(i, list.buildOnlineClip(clip.folderURL));
    }
    if (movedAny)
        m_store.store(Mark::imported, stored);
}

void ReloadRegister::registerNewEvents(LibraryEventList &list)
{
    const LibraryMarks::Timestamps current = m_store.load(Mark::imported);
    QHash<QString, double> record;
    QSet<QString> markedNames;
    record.reserve(static_cast<qsizetype>(current.size()));
    for (const auto &[k, t] : current) {
        record.insert(k, t);
        markedNames.insert(nameOf(k));
    }
    // Events without a mark at their own path; a normal reload then drops those whose folder name
    // some mark already carries.
    QList<ClipModel> unmarked = eventsNotInRecord(list.clips(), record);
    if (!m_relinking)
        unmarked = eventsWithoutFolderName(unmarked, markedNames);
    if (!unmarked.isEmpty())
        list.markFreshlyImported(unmarked);
}
