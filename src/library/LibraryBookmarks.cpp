/*
 * Keeps the library folders the user chose as bookmark bytes in the defaults, resolves them to
 * where they are now, and records which event folders were found on volumes. Every change to the
 * bookmarks goes through write, which stores the dictionary, raises the revision and drops the
 * resolved cache. resolved() then resolves again on its next call, and both startScopedAccess and
 * folderURLs read through it. adoptResolved takes a cache built elsewhere only while the revision
 * it was built at is still current. The volume event record is a separate dictionary, read, edited
 * and written back whole.
 */
#include "library/LibraryBookmarks.h"

#include "library/EventKey.h"
#include "library/LibraryDefaults.h"
#include "platform/FolderAccess.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>

LibraryBookmarks::LibraryBookmarks(UserDefaults &defaults, const FolderBookmark::Volumes &volumes)
    : m_defaults(defaults), m_volumes(volumes)
{
}

LibraryBookmarks::Entries LibraryBookmarks::stored() const
{
    // An absent dictionary reads as an empty list; entries that librarydefaults cannot decode as
    // data are left out of the result.
    return librarydefaults::dataEntries(m_defaults, QString::fromLatin1(bookmarksKey))
        .value_or(librarydefaults::DataEntries());
}

void LibraryBookmarks::write(const Entries &bookmarks)
{
    librarydefaults::setDataEntries(m_defaults, QString::fromLatin1(bookmarksKey), bookmarks);
    // The revision is raised before the cache is dropped, so a resolution started before this
    // write is refused by adoptResolved.
    ++m_revision;
    clearResolved();
}

void LibraryBookmarks::save(const QStringList &folders)
{
    // Starts from the stored entries so that bookmarks of folders not in `folders` are kept.
    auto bookmarks = stored();
    for (const QString &folder : folders) {
        const auto bookmark = FolderBookmark::create(folder, m_volumes);
        // A folder that cannot be bookmarked keeps whatever entry it already had.
        if (!bookmark)
            continue;
        // Keyed by eventKey, so saving the same folder again replaces its entry instead of adding
        // a second one.
        const QString key = eventKey(folder);
        const QByteArray bytes = bookmark->toBytes();
        auto it =
            std::find_if(bookmarks.begin(), bookmarks.end(), [&](const auto &e) { return e.first == key; });
        if (it != bookmarks.end())
            it->second = bytes;
        else
            bookmarks.emplace_back(key, bytes);
    }
    // Written even when no folder gave a bookmark, which still raises the revision and drops the
    // cache.
    write(bookmarks);
}

void LibraryBookmarks::prune(const QSet<QString> &eventPaths)
{
    auto bookmarks = stored();
    // The cheap checks on the listed events and the volume layout come before the file-system
    // checks.
    const auto keeps = [&](const QString &key) {
        if (eventPaths.contains(key))
            return true;
        for (const QString &path : eventPaths)
            if (path.startsWith(key + '/'))
                return true;
        if (m_volumes.layout.isOnVolume(key))
            return true; // may lie on a detached drive
        // isSymLink also keeps a link whose target is gone, which exists() reports as absent
        // because it follows the link.
        return QFileInfo::exists(key) || QFileInfo(key).isSymLink();
    };
    const auto before = bookmarks.size();
    bookmarks.erase(
        std::remove_if(bookmarks.begin(), bookmarks.end(), [&](const auto &e) { return !keeps(e.first); }),
        bookmarks.end());
    // With nothing dropped, neither the revision nor the resolved cache changes.
    if (bookmarks.size() != before)
        write(bookmarks);
}

std::vector<LibraryBookmarks::ResolvedFolder> LibraryBookmarks::resolved()
{
    // The cache is returned as a copy, so callers may hold the result across later writes.
    if (m_resolved)
        return *m_resolved;
    std::vector<ResolvedFolder> folders;
    for (const auto &[path, bytes] : stored()) {
        const FolderBookmark::Resolution resolution = FolderBookmark::resolve(bytes, m_volumes);
        // A bookmark that does not resolve is only left out here; it stays stored.
        if (resolution.status != FolderBookmark::Status::resolved)
            continue;
        folders.push_back({resolution.path, paths::standardized(resolution.path)});
    }
    // The result, with its omissions, stands until the next write, clearResolved or adoptResolved.
    m_resolved = folders;
    return folders;
}

void LibraryBookmarks::adoptResolved(std::vector<ResolvedFolder> folders, uint64_t revision)
{
    if (revision == m_revision)
        m_resolved = std::move(folders);
}

QStringList LibraryBookmarks::startScopedAccess(const QString &path)
{
    QStringList opened;
    for (const ResolvedFolder &folder : resolved()) {
        // `path` is compared as given against the standardized path: "/V/Cam" covers "/V/Cam" and
        // "/V/Cam/ev1" but not "/V/Camera".
        const bool covers = path == folder.stdPath ||
                            (path.startsWith(folder.stdPath) && path.mid(folder.stdPath.size(), 1) == u"/");
        // Nested library folders can both cover one path, and each is opened. Only the ones that
        // started are returned, so the caller stops exactly those.
        if (covers && FolderAccess::start(folder.url))
            opened.append(folder.url);
    }
    return opened;
}

QStringList LibraryBookmarks::folderURLs()
{
    QStringList urls;
    for (const ResolvedFolder &folder : resolved())
        urls.append(folder.url);
    return urls;
}

void LibraryBookmarks::cacheVolumeEvent(UserDefaults &defaults, const QString &folder, const QString &eventPath,
                                        const QString &forget)
{
    const QString cacheKey = QString::fromLatin1(externalEventCacheKey);
    auto cache = librarydefaults::pathLists(defaults, cacheKey).value_or(librarydefaults::PathLists());
    // Taking `forget` out of every list first means an event moved between folders ends up listed
    // under the new folder only.
    if (!forget.isEmpty())
        for (auto &entry : cache)
            entry.second.removeAll(forget);
    auto it = std::find_if(cache.begin(), cache.end(), [&](const auto &e) { return e.first == folder; });
    if (it == cache.end()) {
        cache.emplace_back(folder, QStringList());
        // A folder seen for the first time goes at the end, keeping the stored order of the
        // others.
        it = std::prev(cache.end());
    }
    if (!it->second.contains(eventPath))
        it->second.append(eventPath);
    librarydefaults::setPathLists(defaults, cacheKey, cache);
}

void LibraryBookmarks::recordVolumeEventFolders(const QString &folder, const QStringList &list)
{
    const QString standardized = eventKey(folder);
    if (!m_volumes.layout.isOnVolume(standardized))
        return;
    const QString cacheKey = QString::fromLatin1(externalEventCacheKey);
    auto cache = librarydefaults::pathLists(m_defaults, cacheKey).value_or(librarydefaults::PathLists());
    QStringList standardizedList;
    for (const QString &path : list)
        standardizedList.append(eventKey(path));
    auto it =
        std::find_if(cache.begin(), cache.end(), [&](const auto &e) { return e.first == standardized; });
    // The whole list is replaced, so event folders no longer found there drop out of the record.
    if (it != cache.end())
        it->second = standardizedList;
    else
        cache.emplace_back(standardized, standardizedList);
    librarydefaults::setPathLists(m_defaults, cacheKey, cache);
}
