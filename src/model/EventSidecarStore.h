#pragma once

#include "model/EventSidecar.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class OrderedFileWriter;
class QObject;
struct AudioMixSettings;
template <class Record> class FileMergeGuard;

// Reads and writes the hidden sidecar file (".vantorelpro") of event folders, with a cache of
// the records read or written and a set of folders known to have no usable file.
//
// Folders are given as paths; they are keyed by their standardized path ("." and ".." resolved,
// symbolic links kept), and the file is the given path with ".vantorelpro" appended. The cache
// and the known-missing set live as long as this object; the program uses one instance for the
// whole process (shared()), tests make their own.
//
// Reading: load() answers from the cache, then from the known-missing set, then reads the file
// (regular files only, at most 32 MiB) and remembers the outcome.
//
// Saving: every saver takes a base record, changes one field, and rewrites the whole file
// atomically; it returns true when the file was written. Nothing a saver did not mean to change
// is lost:
// - without a cached record the file is read again, also for a folder marked missing, and a
//   record that now decodes is the base;
// - a file that exists but cannot be used (does not decode, unreadable, too large, not a
//   regular file, a symbolic link) is renamed to ".vantorelpro.unreadable-<yyyyMMdd-HHmmss>"
//   (FileRename::moveAside: never replacing an earlier copy) before a new record is written in
//   its place; when the rename fails nothing is written.
//
// Writing: the bytes go to an OrderedFileWriter (one per process by default, so every file has
// one writer and reads see its pending bytes). How a save waits is chosen when the store is made:
// - Saving::waited: the save returns when the file is written; a save that cannot be encoded
//   changes nothing and returns false; one whose write fails returns false but the cache holds
//   the new record (the folder's next save writes it whole).
// - Saving::background: the cache holds the new record at once and the write follows off the
//   calling thread (a burst of saves of one folder costs one write). A save returns false only
//   when nothing was queued (read-only, not encodable). A write that fails later is reported
//   once per file (until a write of it works again) to the write-failure listeners on the
//   store's thread, and by flush(); the record stays in the cache, and the folder's next save
//   writes it whole again.
// A disk read consults the writer first: a file with a write pending reads as those bytes.
//
// Another program on the same event (a second window's process, a tool): each folder's file has
// a FileMergeGuard. Just before a write replaces the file, on the writer's thread, the file is
// compared with the one this store last read or wrote (size, modification time, content hash);
// the file's lock between processes (FileLock, ".vantorelpro.lock" in the folder) is held from
// that compare until the write's rename, so two programs saving at the same instant each see the
// other's record. When another program changed it, the changes this store made since are applied
// over that newer record (per field, per record of a list, cuts with cuts: sidecarmerge) and the
// merged record is written; the cache takes it and the change listeners are told, so what shows
// the event shows the other program's edit too. A field both changed differently keeps the other
// program's value in the file, and this store's whole record is kept beside it as
// ".vantorelpro.conflict-<UTC time>" (never replacing a file) and told to the write-failure
// listeners (WriteFailure::keptCopy).
//
// Main thread only (but for snapshotReader's function and readCurrentFile); no lock. Reads of a
// folder not yet cached are synchronous.
class EventSidecarStore
{
  public:
    using StoredTime = EventSidecar::StoredTime;
    enum class Saving { waited, background };

    // A background write that failed: the event folder, the file and the system's reason.
    struct WriteFailure {
        QString folder;
        QString path;
        QString reason;
        // Set when the file was written but another program's change to the same field won: where
        // this store's own version was kept.
        QString keptCopy;
    };

    // Saves wait for their write (tools, tests), through the process-wide writer.
    EventSidecarStore();
    EventSidecarStore(std::shared_ptr<OrderedFileWriter> writer, Saving saving);
    // Returns at once: writes this store queued stay with the writer, which lands them (flush()
    // or flushAll() wait for them; the writer's destructor writes what still waits).
    ~EventSidecarStore();
    EventSidecarStore(const EventSidecarStore &) = delete;
    EventSidecarStore &operator=(const EventSidecarStore &) = delete;

    // The process-wide instance (background saves), created on first use.
    static EventSidecarStore &shared();

    static QString folderKey(const QString &folder);
    static QString filePath(const QString &folder);
    // A call that may run on any thread which moves a folder's unusable file aside now (as a save
    // would before writing, see above) and answers the copy's path; empty when the folder's file
    // is usable or missing (pending bytes count) or the move failed. An editing window opening an
    // event tells the user where the copy went and writes nothing until a change. Null for a
    // read-only store.
    std::function<QString(const QString &folder)> asideMover() const;

    // The folder's record, or nullopt when it has no usable file.
    std::optional<EventSidecar> load(const QString &folder);
    // The same without a copy (a record with long blur tracks is megabytes): nullptr when there
    // is none. Valid until the store next changes; read what is needed at once.
    const EventSidecar *peek(const QString &folder);

    bool saveName(const QString &folder, const QString &name);
    bool clearName(const QString &folder);
    // Also when empty ("tags": []).
    bool saveTags(const QString &folder, const QStringList &tags);
    // An empty note removes the field.
    bool saveNote(const QString &folder, const QString &note);
    bool clearNote(const QString &folder);
    // Also when empty ("editSegments": []).
    bool saveEditSegments(const QString &folder, const std::vector<EditSegment> &segments);
    bool clearEditSegments(const QString &folder);
    // Sets both points; an absent point removes its field.
    bool saveInOut(const QString &folder, const std::optional<StoredTime> &inPoint,
                   const std::optional<StoredTime> &outPoint);
    bool clearInOut(const QString &folder);
    // An empty list removes the field.
    bool savePlateTracks(const QString &folder, const std::vector<PlateTrack> &tracks);
    bool clearPlateTracks(const QString &folder);
    bool saveLUTState(const QString &folder, const LUTStoredState &state);
    bool clearLUTState(const QString &folder);
    // Replaces the audio mix whole by the one built from the open event's audio settings.
    bool saveAudioMix(const AudioMixSettings &from, const QString &folder);
    // The cameras chosen for a mosaic export, in tile order; an empty list removes the field.
    bool saveExportCameras(const QString &folder, const QStringList &labels);

    // No file access: takes a record read off this thread (snapshotReader) for a folder the store
    // has not cached meanwhile; nullopt marks the folder as having no usable file. A folder
    // cached since keeps its newer record.
    void primeCache(const QString &folder, const std::optional<EventSidecar> &record);
    // No file access: the cache entry and the missing mark follow a folder to its new path
    // (an entry already under the new path stays when the old one has none).
    void moveCache(const QString &from, const QString &to);
    // No file access: forgets the folder's cache entry, missing mark and gone mark.
    void dropCache(const QString &folder);
    // No file access: the folder went away with its file (moved to the Trash), so its old place
    // holds no record: until dropCache, a save for it changes nothing there, writes nothing and
    // succeeds (clearing what was there needs no write).
    void markGone(const QString &folder);
    // No file access: forgets the missing marks of the folder and of every folder below it, so
    // their files are read again (a volume mounted there may now hold them). Returns how many.
    int forgetMissingBelow(const QString &folder);

    // A read-only store never writes or moves a file: every save returns false and changes
    // nothing. For tools that inspect a library without touching its folders.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // The same for one folder while some holder keeps it (a read-only window, an event gone to
    // the Trash): counted, so each hold is released once by whoever took it.
    void holdReadOnly(const QString &folder);
    void releaseReadOnly(const QString &folder);
    bool isReadOnly(const QString &folder) const;

    // Waits until every write of the folder's file submitted so far has ended (before the folder
    // is renamed, moved or trashed). False when its last write failed.
    bool flush(const QString &folder);
    // The same as a call that may run on any thread (a worker about to copy or trash the folder).
    std::function<bool()> flusher(const QString &folder) const;
    // A reader that may run on any thread, for work that needs a folder's record off this
    // store's thread: made here from what the store holds in memory now (a copy of its cache and
    // known-missing set), it reads the file of any other folder when called, the writer's pending
    // bytes first so a save just made is seen, and remembers nothing.
    std::function<std::optional<EventSidecar>(const QString &folder)> snapshotReader() const;
    // The folder's file as the next read will find it (pending bytes first, then the disk), or
    // nullopt when it has no usable file. No cache; any thread.
    static std::optional<EventSidecar> readCurrentFile(const OrderedFileWriter &writer,
                                                       const QString &folder);

    // The same for every file of this store's writer (at quit).
    bool flushAll();
    // Background saves: called on the store's thread with the folder of each write that failed.
    // Without a handler the failure goes to the listeners below.
    void setWriteFailedHandler(std::function<void(const QString &folder)> handler)
    {
        m_writeFailed = std::move(handler);
    }
    // Who tells the user: the newest listener whose owner still lives is asked first, and the
    // first that answers true has shown the failure (a viewer claims its own event, the library
    // window the rest). A failure nobody takes is logged. Each file's failure is told once, until
    // a write of that file works again.
    using WriteFailureListener = std::function<bool(const WriteFailure &)>;
    void addWriteFailureListener(QObject *owner, WriteFailureListener listener);
    // Told (on the store's thread, while `owner` lives) when the store took in a record another
    // program wrote: `flushPending` first, so changes a model still holds back are saved into the
    // merge, then `reloaded` once the cache holds the merged record. Either may be empty.
    struct ChangeListener {
        std::function<void(const QString &folder)> flushPending;
        std::function<void(const QString &folder)> reloaded;
    };
    void addChangeListener(QObject *owner, ChangeListener listener);

    bool isCached(const QString &folder) const { return m_cache.contains(folderKey(folder)); }
    // The folder keys of the cached records that hold something of the user's (a name, tags, a
    // note, an edit, plates, a LUT choice).
    QSet<QString> foldersWithUserData() const;
    bool isKnownMissing(const QString &folder) const { return m_knownMissing.contains(folderKey(folder)); }

    static QString conflictCopyPrefix(const QString &folder);

  private:
    using Guard = FileMergeGuard<EventSidecar>;

    bool save(const QString &folder, const std::function<void(EventSidecar &)> &change);
    void writeEnded(const QString &folder, bool written, const QString &reason,
                    const std::shared_ptr<Guard> &guard);
    // Takes in what the guard's writes of the folder's file merged with another program's record.
    void takeMerges(const QString &folder, Guard &guard);
    void notifyFailure(const WriteFailure &failure);
    // The folder's guard, made on first use.
    const std::shared_ptr<Guard> &guardFor(const QString &key);

    std::shared_ptr<OrderedFileWriter> m_writer;
    Saving m_saving = Saving::waited;
    // Background saves report their outcome through a binding made on the store's thread.
    std::unique_ptr<QObject> m_replies;
    std::function<void(QString, bool, QString, std::shared_ptr<Guard>)> m_writeEndedBound;
    std::function<void(const QString &)> m_writeFailed;
    struct Listener;
    std::vector<Listener> m_listeners;
    struct ChangeEntry;
    std::vector<ChangeEntry> m_changeListeners;
    // Folder key -> the guard of its file, which holds the record this store's changes start
    // from (the file as last read, or the store's last save) and the file as last read or written.
    // Absent: neither is known.
    QHash<QString, std::shared_ptr<Guard>> m_guards;
    QSet<QString> m_failureShown;        // file paths whose failure was told and not yet mended
    QHash<QString, int> m_readOnlyHolds; // folder key -> holds

    // Folder key -> last record read or written. Shared and never changed in place: a snapshot
    // reader's copy of the table, and the writer's job, hold records without copying them.
    QHash<QString, std::shared_ptr<const EventSidecar>> m_cache;
    QSet<QString> m_knownMissing; // folder keys whose file failed to read or decode
    QSet<QString> m_gone;         // folder keys whose folder left with its file
    bool m_readOnly = false;
};
