#pragma once

#include "library/ClipFolder.h"
#include "library/LeftOutEvent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class LibraryBookmarks;
class LibraryEventList;
class LibraryExclusions;
class LibraryMarks;
class LibraryReload;
class QThreadPool;

// Bringing event folders into the library: the folders the user chose (imports) and those the
// drive import copied, and the two notices an import leaves for the window: the folders left out
// because the library lists another folder of the same recording, and the chosen folders that
// held no event folder.
//
// The library lists one folder per dated name. A folder found below a chosen one (a TeslaCam
// folder, a folder of backups) or copied in by the drive import is left out when another folder
// of its name is listed. An event folder the user chose itself (opened from the command line,
// imported, dropped or opened in place from the drive browser) is what the user asked for: it is
// listed in place of the listed folder of its name, whose registration it takes (so a reload
// keeps it), and that folder is the one named as left out.
//
// An import settles the chosen folders' bookmarks and exclusions at once; the walk below them
// reads the whole tree, so it runs on the reload's scan executor, and the events found join the
// list when it returns, or once a reload under way has published (an import asked for at start,
// from the command line, is weighed against the list the library holds, and the reload does not
// publish over it). Imports are walked one after another, in the order asked for; the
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
        LibraryMarks &marks;   // the registrations a chosen event folder takes over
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
    // Lists the events the drive import copied (`found`), less those excluded, once the
    // exclusions of the events copied back (`returned`) are forgotten.
    void listImportedEvents(const QStringList &returned, const QStringList &found);
    // Runs `step` now, or once no reload is under way (in the order asked).
    void whenNotReloading(std::function<void()> step);
    void runStepsWaitingForReload();
    // What an import keeps of the folders it found.
    struct Kept {
        QList<ClipFolder> folders;        // to list (those listed at their own path among them)
        QHash<QString, QString> replaced; // listed folder -> the chosen event folder of its name
    };
    // The found folders without those whose dated name an event of the list (or an earlier
    // found folder) bears already, unless the folder is one of `chosen` (standardized), which
    // replaces the listed one of its name instead. The folders left out or replaced are
    // recorded in leftOutEvents(). Folders listed at their own path are kept here
    // (appendNewFolders skips them).
    Kept leaveOutNamesakes(const QList<ClipFolder> &found, const QSet<QString> &chosen = {});
    // Drops the exclusions that bear the dated folder name of an event the user brought in.
    void forgetExclusionsNamedLike(const QList<ClipFolder> &imported);
    // Adds the folders not listed yet, the listed folders in `replaced` giving way to their
    // chosen namesakes (which take their registrations); `done` runs once the list holds them.
    void appendNewFolders(const QList<ClipFolder> &found, const QHash<QString, QString> &replaced = {},
                          std::function<void()> done = {});

    Parts m_parts;
    std::deque<Walk> m_queue;      // imports waiting for their walk
    std::optional<Walk> m_running; // the import whose walk runs
    std::deque<std::function<void()>> m_waitingForReload;
    QList<LeftOutEvent> m_leftOutEvents;
    QStringList m_foldersWithoutEvents;
};
