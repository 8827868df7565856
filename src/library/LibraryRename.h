#pragma once

#include "library/BackgroundExecutor.h"
#include "model/ClipModel.h"
#include "platform/FolderBookmark.h"

#include <QString>

#include <functional>
#include <optional>

class EventSidecarStore;
class LibraryEventList;
class LibraryFolderAccess;
class LibraryMarks;
class LibraryRowCaches;
class LibraryTags;
class UndoManager;
class UserDefaults;

// The display names of events and the names of their folders.
//
// Threads: GUI thread. A folder rename runs through the file-operation executor given; its step
// comes back on the GUI thread while the library lives.
class LibraryRename
{
  public:
    // nullopt on success, else a message for the user.
    using ResultHandler = std::function<void(std::optional<QString>)>;
    // Asks the user for a folder (the library window shows an open panel); nullopt: cancelled.
    struct FolderRequest {
        QString message;
        QString prompt;
        QString startFolder;
    };
    using FolderChooser = std::function<std::optional<QString>(const FolderRequest &)>;

    struct Parts {
        UserDefaults &defaults;
        EventSidecarStore &sidecar;
        const FolderBookmark::Volumes &volumes;
        LibraryEventList &list;
        LibraryFolderAccess &access;
        LibraryRowCaches &caches;
        LibraryMarks &marks;
        LibraryTags &tags;
        UndoManager &undo;
    };
    // `fileOperations` runs the folder renames.
    LibraryRename(Parts parts, BackgroundExecutor fileOperations);

    // Sets the display name (trimmed; empty: the folder name) and stores it as the custom name;
    // one undo step "Rename Event". Nothing when the event is not listed.
    void renameEvent(const ClipModel &clip, const QString &name);
    // Renames the event folder to its display name and moves every per-event entry along.
    // `done` gets nullopt on success or when nothing is to be done, else a message for the user.
    // Refusals (an empty or impossible name, no access) answer before the call returns; the
    // rename itself, after the folder's pending record writes have landed, runs as a file
    // operation and answers later on this thread. Never replaces an existing item; refuses names
    // no folder can have. Without a library folder covering the event's parent, asks the folder
    // chooser for access.
    void renameEventFolder(const ClipModel &clip, ResultHandler done);
    // Shows the stored custom names in the list again.
    void reapplyCustomNames();
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

  private:
    void followRenamedFolder(const QString &oldPath, const QString &newPath, const QString &folderName);

    Parts m_parts;
    BackgroundExecutor m_fileOperations;
    FolderChooser m_folderChooser;
};
