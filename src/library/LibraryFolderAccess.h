#pragma once

#include <QString>
#include <QStringList>

// Access to event folders through the library folders that hold them (their stored bookmarks
// resolved), for the collaborators that read event folders. Implemented by LibraryViewModel;
// GUI thread only.
class LibraryFolderAccess
{
  public:
    // Opens access through every resolved library folder covering the path; the caller stops
    // each returned one (FolderAccess::stop).
    virtual QStringList startScopedAccess(const QString &path) = 0;
    // The places of the resolved library folders, for work that opens them itself.
    virtual QStringList libraryFolderURLs() = 0;

  protected:
    ~LibraryFolderAccess() = default;
};
