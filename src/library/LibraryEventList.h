#pragma once

#include "library/ClipFolder.h"
#include "model/ClipModel.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

// What the library's collaborators read of the list of events, and the changes they ask of it.
// Implemented by LibraryViewModel, which owns the list; GUI thread only.
class LibraryEventList
{
  public:
    virtual const QList<ClipModel> &clips() const = 0;
    virtual const QList<ClipFolder> &clipFolders() const = 0;
    // Each change publishes at once.
    virtual void setClips(QList<ClipModel> clips) = 0;
    virtual void setClipFolders(QList<ClipFolder> folders) = 0;
    virtual void replaceClip(qsizetype index, ClipModel clip) = 0;
    virtual void replaceClipFolder(qsizetype index, ClipFolder folder) = 0;
    // Sets the list to built records and brings the row caches up to date.
    virtual void publishClips(QList<ClipModel> clips) = 0;
    // Gives each event that has none an imported mark of now and counts it freshly imported.
    virtual void markFreshlyImported(const QList<ClipModel> &clips) = 0;
    // An event counted freshly imported under `from` is counted so under `to` instead.
    virtual void moveFreshlyImported(const QString &from, const QString &to) = 0;
    // The record of an event folder that is there, as a reload builds it (reads the folder).
    virtual ClipModel buildOnlineClip(const QString &folder) const = 0;
    // Is the event on a volume the library saw unmounted?
    virtual bool isOnDetachedVolume(const QString &eventKey) const = 0;
    // Raised by every reload that starts: work that began under an older one is stale.
    virtual uint64_t reloadGeneration() const = 0;
    // Marks the listed events and folders whose key is in `keys` offline and moved.
    virtual void markFoldersMissing(const QSet<QString> &keys) = 0;

  protected:
    ~LibraryEventList() = default;
};
