#pragma once

#include "platform/FolderBookmark.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QThreadPool;

// What a worker finds of one stored bookmark of a library folder: where it leads, whether that
// folder is there, and the events below it. Everything here touches the disk or the mount table,
// so none of it runs on the GUI thread.
struct BookmarkVisit {
    FolderBookmark::Status status = FolderBookmark::Status::invalid;
    QString folder;                    // resolved: where the folder is now
    bool accessed = false;             // the folder's access was opened (and is handed to the reload)
    bool usable = false;               // resolved, opened, and a folder
    QString standardized;              // its key, when usable
    std::optional<QByteArray> renewed; // a fresh bookmark, when it moved or its bookmark is stale
    bool stale = false;
    // Unusable: the mount its path names, and whether the mount table has it.
    std::optional<QString> mountPath;
    bool mounted = false;
    QStringList events; // the event folders found below it, when usable

    // Resolves the bookmark stored under `key` and, when it leads to a folder, opens its access
    // and finds the event folders below it (those in `excluded` left out; idle threads of `pool`
    // help with a long list). Any thread.
    static BookmarkVisit visit(const QString &key, const QByteArray &bytes,
                               const FolderBookmark::Volumes &volumes, const QSet<QString> &excluded,
                               QThreadPool &pool);
};

// A visit on its way back to the reload. The folder access it opened belongs to the reload once
// the hand-back takes it; a hand-back that never runs (the library went meanwhile, so the result
// is dropped) gives the access back when the last copy of the visit goes.
struct PendingVisit {
    BookmarkVisit visit;
    bool handedOver = false;
    PendingVisit() = default;
    PendingVisit(const PendingVisit &) = delete;
    PendingVisit &operator=(const PendingVisit &) = delete;
    ~PendingVisit();
};
