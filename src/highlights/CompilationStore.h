#pragma once

#include "highlights/Compilation.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#ifndef Q_MOC_RUN
#include <nlohmann/json_fwd.hpp>
#endif

template <class Record> class FileMergeGuard;
class OrderedFileWriter;

// The one owner of the list of highlight reels. Reads "compilations.json" once when made and
// rewrites the whole file (atomically) after every change; the list runs from the newest reel
// to the oldest and no operation reorders reels.
//
// Lives on the GUI thread; every operation changes the list in memory at once and then saves.
// Operations naming a reel the store does not hold change nothing and do not save (except
// deleteCompilation, which always saves). Clips or reels carrying a number that is not finite
// cannot be stored: such operations change nothing and return false, so the list in memory
// never holds what the file cannot. A background save that fails is told once through
// writeFailed (until a write works again); the change stays in memory and the next save writes
// the whole list again.
//
// The bytes go to an OrderedFileWriter. With Saving::waited (the default) a save returns once
// the file is written; with Saving::background (the application's store) it returns at once and
// the write follows off the GUI thread, a burst of changes (notes typed key by key) costing one
// write; flush() waits for it (at quit).
//
// Another program writing the same file (vp-reel, a second copy of the program): the file is
// checked just before each write, off this thread (FileMergeGuard), under the file's lock between
// processes ("compilations.json.lock", FileLock) held until the write's rename; what this store
// changed since it last read or wrote the file is merged over the other program's newer list, per
// reel and per clip, and the list becomes the merge (compilationsChanged). A value both changed
// differently keeps the other program's; this store's whole list is kept beside the file as
// "compilations.json.conflict-<UTC time>" and keptCopy tells where.
//
// A file that exists but cannot be read or decoded is moved aside to
// "compilations.json.unreadable-<yyyyMMdd-HHmmss>" (FileRename::moveAside: an earlier copy is
// never replaced) before the first save replaces it.
class CompilationStore : public QObject
{
    Q_OBJECT

  public:
    enum class Saving { waited, background };

    // The store of the application's own file (compilationfile::defaultFilePath()), saving in
    // the background through the process-wide writer.
    static CompilationStore &shared();
    // Saves wait for their write, through the process-wide writer.
    explicit CompilationStore(const QString &filePath, QObject *parent = nullptr);
    CompilationStore(const QString &filePath, std::shared_ptr<OrderedFileWriter> writer, Saving saving,
                     QObject *parent = nullptr);
    // Writes a pending notes change before it goes.
    ~CompilationStore() override;

    const std::vector<Compilation> &compilations() const { return m_compilations; }
    const Compilation *compilation(const QUuid &id) const;
    QString filePath() const { return m_filePath; }
    // Whether the file existed but could not be read or decoded at creation.
    bool loadFailed() const { return m_unreadable; }

    Compilation createCompilation(const QString &name);
    void rename(const QUuid &compilationID, const QString &name);
    void deleteCompilation(const QUuid &compilationID);
    bool addClip(const CompilationClip &clip, const QUuid &compilationID);
    bool updateClip(const CompilationClip &clip, const QUuid &compilationID);
    void removeClip(const QUuid &clipID, const QUuid &compilationID);
    // Moves the clips at `sources` (in their relative order) to just before the clip at
    // `destination` before the move (count = the end). Offsets outside the reel are ignored;
    // a destination beyond the count moves nothing.
    void moveClips(const QUuid &compilationID, const QSet<int> &sources, int destination);
    bool containsClip(const CompilationClip &clip, const QUuid &compilationID) const;
    // Replaces the first clip matching by range (keeping its transition and its duration) or
    // appends the clip.
    bool sendClip(const CompilationClip &clip, const QUuid &compilationID);
    // Clip ids are unique within a reel, whatever an operation is given: a clip added, sent,
    // moved or copied into a reel that already holds its id joins it under a fresh id (a sent
    // clip replacing another takes that clip's id then), a reel updated whole or read from the
    // file with repeated ids keeps the first and renumbers the others. Move and copy append the
    // clip to the destination otherwise unchanged.
    void moveClip(const QUuid &clipID, const QUuid &sourceID, const QUuid &destinationID);
    void copyClip(const QUuid &clipID, const QUuid &sourceID, const QUuid &destinationID);
    void toggleTag(EventTag tag, const QUuid &compilationID);
    void clearTags(const QUuid &compilationID);
    // Publishes at once; the file is written kTypingSaveDelayMs after the last of a run of
    // notes changes (typing), or with the next other change, or by flushPendingSave().
    void setNotes(const QString &notes, const QUuid &compilationID);
    static constexpr int kTypingSaveDelayMs = 500;
    void flushPendingSave();
    bool hasPendingSave() const;
    bool update(const Compilation &compilation);

    // The range test: same folder and camera text, In and Out each less than 0.01 s apart.
    static bool rangeMatches(const CompilationClip &stored, const CompilationClip &given);
    // Whether a record can be written (every number finite).
    static bool isStorable(const CompilationClip &clip);
    static bool isStorable(const Compilation &compilation);

    // Writes the whole list (waited: now; background: queues the write). False when it could
    // not be encoded, or (waited) not written.
    bool save();
    // Waits until the queued writes of the file have ended; false when the last one failed.
    bool flush();

  signals:
    // After every change of the list (observers pull compilations()).
    void compilationsChanged();
    // A background write of the file failed, with the system's reason.
    void writeFailed(const QString &path, const QString &reason);
    // A write went in with another program's changes to the same values, which won: where this
    // store's own list was kept, and which values.
    void keptCopy(const QString &path, const QString &reason);

  private:
    Compilation *find(const QUuid &id);
    void load();
    void changedAndSave();
    // Takes in what the writes merged with another program's list.
    void takeMerges();

    QString m_filePath;
    std::vector<Compilation> m_compilations;
    bool m_unreadable = false;
    std::shared_ptr<OrderedFileWriter> m_writer;
    Saving m_saving = Saving::waited;
    // Set while the unreadable file still has to be moved aside; read and cleared by the step
    // that runs on the writer's thread before a write.
    std::shared_ptr<std::atomic<bool>> m_moveAsidePending = std::make_shared<std::atomic<bool>>(false);
    QTimer m_pendingSave; // a notes change not yet written
    std::function<void(bool, QString)> m_writeEndedBound;
    bool m_failureShown = false;
    std::shared_ptr<FileMergeGuard<nlohmann::json>> m_guard; // nlohmann::json is Json
};
