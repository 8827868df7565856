#pragma once

#include "library/ClipFolder.h"
#include "library/LeftOutEvent.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class LibraryBookmarks;
class LibraryEventList;
class LibraryExclusions;
class LibraryReload;
class QThreadPool;

// Bringing event folders into the library: the folders the user chose (imports) and those the
// drive import copied, and the two notices an import leaves for the window: the folders left out
// because the library lists another folder of the same recording, and the chosen folders that
// held no event folder.
//
// An import settles the chosen folders' bookmarks and exclusions at once; the walk below them
// reads the whole tree, so it runs on the reload's scan executor, and the events found join the
// list when it returns. Imports are walked one after another, in the order asked for; the
// folder access an import opened is held until its events are listed (or this object goes).
//
// Threads: a GUI-thread object; the walks' results come back to the GUI thread.
class LibraryImport : public QObject
{
    Q_OBJECT

  public:
    struct Parts {
        LibraryEventList &list;
        LibraryBookmarks &bookmarks;
        LibraryExclusions &exclusions;
        LibraryReload &reload; // the scan executor, and the rebuild that lists what was found
        QThreadPool &pool;     // the folder walks' helpers
    };
    explicit LibraryImport(Parts parts, QObject *parent = nullptr);
    // Gives back the folder access of imports whose walk never came back.
    ~LibraryImport() override;

    // Adds the chosen folders (files are skipped) and the event folders below them.
    void importFolders(const QStringList &urls);
    // An import's walk is queued or running.
    bool isImporting() const { return m_running.has_value() || !m_queue.empty(); }
    // Adds the event folders copied by the drive import into `categoryFolders` below
    // `destination`. The destination is remembered at once; the category folders are walked
    // through the scan executor and the events found join the list on the GUI thread.
    void addImportedEvents(const QStringList &categoryFolders, const QString &destination);

    // The folders an import or a reload left out since the window last told the user (in the
    // order they were met; one entry per folder).
    const QList<LeftOutEvent> &leftOutEvents() const { return m_leftOutEvents; }
    void addLeftOutEvents(const QList<LeftOutEvent> &events);
    void clearLeftOutEvents();
    // The folders chosen for an import in which it found no event folder, since the window last
    // told the user (in the order they were chosen).
    const QStringList &foldersWithoutEvents() const { return m_foldersWithoutEvents; }
    void clearFoldersWithoutEvents();

  signals:
    // isImporting() changed.
    void importingChanged();
    void leftOutEventsChanged();
    void foldersWithoutEventsChanged();

  private:
    struct Walk {
        QStringList chosen;  // the chosen folders, in order
        QStringList started; // the URLs whose access this import opened
    };
    void startNextWalk();
    void finishWalk(const Walk &walk, const QList<QStringList> &foundPerFolder);
    // The found folders without those whose dated name an event of the list (or an earlier
    // found folder) bears already: those are recorded in leftOutEvents(). Folders listed at
    // their own path are kept here (appendNewFolders skips them).
    QList<ClipFolder> leaveOutNamesakes(const QList<ClipFolder> &found);
    // Drops the exclusions that bear the dated folder name of an event the user brought in.
    void forgetExclusionsNamedLike(const QList<ClipFolder> &imported);
    // Adds the folders not listed yet; `done` runs once the list holds them.
    void appendNewFolders(const QList<ClipFolder> &found, std::function<void()> done = {});

    Parts m_parts;
    std::deque<Walk> m_queue;      // imports waiting for their walk
    std::optional<Walk> m_running; // the import whose walk runs
    QList<LeftOutEvent> m_leftOutEvents;
    QStringList m_foldersWithoutEvents;
};
