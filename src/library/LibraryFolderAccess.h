#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Access to event folders through the library folders that hold them (their stored bookmarks
// resolved), and those bookmarks, for the collaborators that read or move event folders.
// Implemented by LibraryViewModel; GUI thread only.
class LibraryFolderAccess
{
  public:
    // Opens access through every resolved library folder covering the path; the caller stops
    // each returned one (FolderAccess::stop).
    virtual QStringList startScopedAccess(const QString &path) = 0;
    // The places of the resolved library folders, for work that opens them itself.
    virtual QStringList libraryFolderURLs() = 0;

    // The stored bookmarks of the library folders: standardized path -> bookmark bytes.
    virtual std::vector<std::pair<QString, QByteArray>> storedBookmarks() const = 0;
    // Stores a bookmark for each folder (replacing one under the same standardized path).
    virtual void saveFolderBookmarks(const QStringList &folders) = 0;
    // Drops the bookmarks that no longer serve any listed event.
    virtual void pruneFolderBookmarks() = 0;

  protected:
    ~LibraryFolderAccess() = default;
};
