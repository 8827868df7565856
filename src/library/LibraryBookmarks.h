#pragma once

#include "platform/FolderBookmark.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class UserDefaults;

// The library folders the user chose, remembered as FolderBookmark bytes under
// "ClipFolderBookmarks" (standardized path -> bytes, in stored order), the places they resolve
// to now (cached until the bookmarks are written again), and the record of the event folders
// found in those on volumes ("ExternalEventFolderCache"), which keeps a detached drive's events
// listed. Missing or mistyped defaults read as empty.
//
// Threads: GUI thread only; resolving reads the mount table and the folders.
class LibraryBookmarks
{
  public:
    using Entries = std::vector<std::pair<QString, QByteArray>>;
    // A library folder whose bookmark resolves: where it is now, and that path standardized.
    struct ResolvedFolder {
        QString url;
        QString stdPath;
        friend bool operator==(const ResolvedFolder &, const ResolvedFolder &) = default;
    };

    static constexpr const char *bookmarksKey = "ClipFolderBookmarks";
    static constexpr const char *externalEventCacheKey = "ExternalEventFolderCache";

    // Both are borrowed for the lifetime of this object.
    LibraryBookmarks(UserDefaults &defaults, const FolderBookmark::Volumes &volumes);

    // The bookmark dictionary. Empty when absent or any value is not data.
    Entries stored() const;
    // Replaces the dictionary; forgets the resolved folders.
    void write(const Entries &bookmarks);
    // Stores a bookmark for each folder (replacing one under the same standardized path),
    // skipping folders it cannot make one for; always writes the dictionary back.
    void save(const QStringList &folders);
    // Drops the bookmarks that no longer serve: kept are those of a listed event (a key of
    // `eventPaths`) or above one, those on a volume (it may be detached), and those whose
    // folder is there. Writes only when one is dropped.
    void prune(const QSet<QString> &eventPaths);

    // The resolved library folders, cached until the next write or clearResolved().
    std::vector<ResolvedFolder> resolved();
    void clearResolved() { m_resolved.reset(); }
    // Raised by every write.
    uint64_t revision() const { return m_revision; }
    // Takes folders resolved elsewhere (off the GUI thread) as the cache, unless the bookmarks
    // were written since `revision`.
    void adoptResolved(std::vector<ResolvedFolder> folders, uint64_t revision);

    // Opens access through every resolved library folder covering the path; the caller stops
    // each returned one (FolderAccess::stop).
    QStringList startScopedAccess(const QString &path);
    // The places of the resolved library folders.
    QStringList folderURLs();

    // Records the event folders found in a library folder on a volume, so they stay listed
    // while the volume is detached. Nothing for a folder on no volume.
    void recordVolumeEventFolders(const QString &folder, const QStringList &list);
    // Lists the event `eventPath` under the volume folder `folder` in "ExternalEventFolderCache"
    // (once), after taking `forget` (when given) out of every folder's list.
    static void cacheVolumeEvent(UserDefaults &defaults, const QString &folder, const QString &eventPath,
                                 const QString &forget = {});

  private:
    UserDefaults &m_defaults;
    const FolderBookmark::Volumes &m_volumes;
    std::optional<std::vector<ResolvedFolder>> m_resolved;
    uint64_t m_revision = 0;
};
