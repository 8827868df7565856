#pragma once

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
    // Is the event on a volume the library saw unmounted?
    virtual bool isOnDetachedVolume(const QString &eventKey) const = 0;
    // Raised by every reload that starts: work that began under an older one is stale.
    virtual uint64_t reloadGeneration() const = 0;
    // Marks the listed events and folders whose key is in `keys` offline and moved.
    virtual void markFoldersMissing(const QSet<QString> &keys) = 0;

  protected:
    ~LibraryEventList() = default;
};
