#pragma once

#include "platform/Json.h"
#include "platform/KeptCopy.h"
#include "platform/OrderedFileWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct stat;

// Which file a read found: two reads that give equal stamps read the same file.
struct FileStamp {
    bool exists = false;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    QByteArray hash; // SHA-256 of the bytes

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// One read of a guarded file: what was there, the record when the store can use it, and which
// file it was when the disk was read (nullopt: not known, e.g. bytes still waiting to be written).
template <class Record> struct FileRead {
    enum class State { missing, usable, unusable };
    State state = State::missing;
    std::optional<Record> record; // set when usable
    std::optional<FileStamp> stamp;
};

// How a guard treats one kind of file. Every function may run on any thread.
template <class Record> struct FileMergeStrategy {
    // The file at `path` now, stamped.
    std::function<FileRead<Record>(const QString &path)> read;
    // The file's bytes for a record (nullopt: it cannot be written).
    std::function<std::optional<QByteArray>(const Record &)> encode;
    // The changes from `base` to `mine` applied over `theirs`; a value both changed differently
    // keeps theirs and is named in `conflicts`. `base` null: there was no file. nullopt: no merge.
    std::function<std::optional<Record>(const Record *base, const Record &mine, const Record &theirs,
                                        QStringList &conflicts)>
        merge;
    // What a missing file counts as when compared with another program's (nullopt: no file
    // differs from every file).
    std::optional<Record> emptyBase;
    // Optional: runs after the compare, just before the bytes replace the file, with the file as
    // the compare found it; false stops the write (its reason given to
    // OrderedFileWriter::setFailureReason).
    std::function<bool(const QString &path, const FileRead<Record> &file)> prepare;
};

namespace filemerge
{
// The stamp of a file of `bytes`, last modified at `modifiedNs`.
FileStamp stamp(const QByteArray &bytes, int64_t modifiedNs);
int64_t modifiedNs(const struct stat &st);
// The file's modification time (following links); nullopt when it cannot be looked at.
std::optional<int64_t> modifiedNs(const QString &path);
// What the user is told when a kept copy holds their version.
QString keptCopyText(const QStringList &conflicts, const QString &keptCopy);

using JsonParse = std::function<std::optional<Json>(const QByteArray &)>;
using JsonEncode = std::function<std::optional<QByteArray>(const Json &)>;
// A JSON document of at most `maxBytes` (read through links), merged key by key (jsonmerge).
std::shared_ptr<const FileMergeStrategy<Json>> jsonStrategy(int64_t maxBytes, JsonParse parse,
                                                            JsonEncode encode);
} // namespace filemerge

// Guards one file that another program may write too (a second copy of the program, a tool):
// just before the store that owns it in this process replaces it, the file is compared with the
// one the store last read or wrote (size, modification time, content hash). When another program
// changed it, the changes the store made since are merged over that newer record (the strategy's
// merge) and the merge is written instead; a value both changed differently keeps the other
// program's, and the store's whole record is kept beside the file under "<copyPrefix><UTC time>"
// (never replacing a file). The store takes the merges in afterwards. The compare and the
// replace are one step between processes only when the write holds the file's lock from before
// `reconcile` until its rename (OrderedFileWriter::Job::lock).
//
// Records are shared and never changed in place; nullptr stands for "no usable file".
// Thread-safe. noteRead, noteFile, noteSave, adopt and takeOutcome run on the store's thread;
// reconcile (a write's `prepare`) and written (its `done`) on the writer's.
template <class Record> class FileMergeGuard
{
  public:
    using Read = FileRead<Record>;
    using Strategy = FileMergeStrategy<Record>;
    using RecordPtr = std::shared_ptr<const Record>;

    FileMergeGuard(QString path, QString copyPrefix, std::shared_ptr<const Strategy> strategy)
        : m_path(std::move(path)), m_copyPrefix(std::move(copyPrefix)), m_strategy(std::move(strategy))
    {
    }
    FileMergeGuard(const FileMergeGuard &) = delete;
    FileMergeGuard &operator=(const FileMergeGuard &) = delete;

    // The file now, through the strategy (blocks on the disk).
    Read read() const { return m_strategy->read(m_path); }

    // The store read the file: its record (nullopt: missing or unusable). The file is read again
    // to stamp it; the stamp stands for the record only when the file still holds it.
    void noteRead(const std::optional<Record> &record)
    {
        const Read file = read();
        std::lock_guard lock(m_mutex);
        m_baseKnown = true;
        m_base = record ? std::make_shared<const Record>(*record) : nullptr;
        if (file.stamp && file.record && record && *file.record == *record)
            m_synced = Synced{*file.stamp, m_base};
        else
            m_synced.reset();
    }
    // The store read the file itself through read() and holds `record` from it: a read of the
    // disk (stamped) is the file the next write compares with. Leaves the base alone.
    void noteFile(const Read &file, RecordPtr record)
    {
        if (!file.stamp)
            return;
        std::lock_guard lock(m_mutex);
        m_synced = Synced{*file.stamp, std::move(record)};
    }
    // Whether the store told where its changes start (noteRead, noteSave, adopt).
    bool knowsBase() const
    {
        std::lock_guard lock(m_mutex);
        return m_baseKnown;
    }
    // The store saves `mine`: the change from what it last read or saved.
    void noteSave(RecordPtr mine)
    {
        std::lock_guard lock(m_mutex);
        const uint64_t generation = m_pending.generation + 1;
        if (!m_pending.mine || m_pending.taken)
            m_pending = {m_baseKnown, m_base, mine, false, generation};
        else
            m_pending = {m_pending.baseKnown, m_pending.base, mine, false, generation};
        m_baseKnown = true;
        m_base = std::move(mine);
    }
    // The store's next change starts from `record` (nullptr: no file).
    void adopt(RecordPtr record)
    {
        std::lock_guard lock(m_mutex);
        m_baseKnown = true;
        m_base = std::move(record);
    }
    // A guard of the same file under a new path (its folder renamed): what this one knows of the
    // file and the base go with it; saves not yet written stay here.
    std::shared_ptr<FileMergeGuard> movedTo(QString path, QString copyPrefix) const
    {
        auto moved = std::make_shared<FileMergeGuard>(std::move(path), std::move(copyPrefix), m_strategy);
        std::lock_guard lock(m_mutex);
        moved->m_baseKnown = m_baseKnown;
        moved->m_base = m_base;
        moved->m_synced = m_synced;
        return moved;
    }

    // For the write's `prepare`: `mine` is the record of the job that carries this step.
    bool reconcile(const RecordPtr &mine);
    // For the write's `done`.
    void written(bool ok)
    {
        const std::optional<int64_t> modified = ok ? filemerge::modifiedNs(m_path) : std::nullopt;
        std::lock_guard lock(m_mutex);
        if (!m_writing)
            return;
        if (modified) {
            m_writing->stamp.modifiedNs = *modified;
            m_synced = std::move(m_writing);
        } else if (m_synced) {
            m_synced->writeFailed = true;
        }
        m_writing.reset();
    }

    struct Merge {
        RecordPtr mine;   // the save that was merged
        RecordPtr result; // what the file took
        QString keptCopy; // set when a value of mine lost: where mine was kept
        QStringList conflicts;
    };
    std::vector<Merge> takeMerges()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_merges, {});
    }

    // What a store takes in after its writes: the record it should hold now (nullptr when no
    // write brought in anything it does not hold yet), and each kept copy with its text for the
    // user. `current` answers the store's record (nullptr: it holds none, and nothing is taken
    // in); it may be asked more than once. When something new came in, `saveHeldBack` (optional)
    // is called once first: the saves it makes (noteSave) start from the store's record as it was
    // and go into the merge, and the write that carries them writes the merged record as it is,
    // so the other program's change is taken in, and told, once. Adopts the newest result.
    struct KeptCopy {
        QString path;
        QString text;
    };
    struct Outcome {
        RecordPtr next;
        std::vector<KeptCopy> keptCopies;
    };
    Outcome takeOutcome(const std::function<RecordPtr()> &current,
                        const std::function<void()> &saveHeldBack = {})
    {
        Outcome out;
        const std::vector<Merge> merges = takeMerges();
        if (merges.empty())
            return out;
        // Each merge holds the ones before it: the newest result is the file's.
        const Merge &newest = merges.back();
        if (newest.result != newest.mine) {
            RecordPtr now = current();
            QStringList clashes;
            RecordPtr next = now ? onTopOf(newest, now, clashes) : nullptr;
            if (next && !same(next, now) && clashes.isEmpty() && saveHeldBack) {
                saveHeldBack();
                now = current();
                next = now ? onTopOf(newest, now, clashes) : nullptr;
            }
            if (!clashes.isEmpty()) {
                // The store changed a value since that the other program changed too: neither
                // may be lost. The store keeps its record and base, so its next write (the held-
                // back save, or one already waiting) merges over the file like any other: the
                // file keeps the other program's value and the store's version goes to a kept
                // copy, told when that write is taken in.
                next = nullptr;
            } else {
                adopt(newest.result);
            }
            if (next) {
                rebasePending(now, newest.result, next);
                if (!same(next, now))
                    out.next = std::move(next);
            }
        }
        for (const Merge &merge : merges)
            if (!merge.keptCopy.isEmpty())
                out.keptCopies.push_back(
                    {merge.keptCopy, filemerge::keptCopyText(merge.conflicts, merge.keptCopy)});
        return out;
    }

  private:
    struct Synced {
        FileStamp stamp;
        RecordPtr record;
        // A write failed since: the file is still this one, and the saves meant for it start here.
        bool writeFailed = false;
        uint64_t generation = 0; // of the pending save a write put there
    };
    // Saves not yet taken by a write add up: their base stays the first one's.
    struct Pending {
        bool baseKnown = false;
        RecordPtr base, mine;
        bool taken = false;      // a write has merged it (a later save starts a new one)
        uint64_t generation = 0; // one more for every save
    };

    static bool same(const RecordPtr &a, const RecordPtr &b) { return a == b || (a && b && *a == *b); }

    // The merge's result with the store's changes since it (`now`) on top; nullptr when they
    // cannot be merged. A value both changed differently is named in `clashes`.
    RecordPtr onTopOf(const Merge &merge, const RecordPtr &now, QStringList &clashes) const
    {
        if (same(now, merge.mine))
            return merge.result;
        if (std::optional<Record> merged = m_strategy->merge(merge.mine.get(), *merge.result, *now, clashes))
            return std::make_shared<const Record>(std::move(*merged));
        return nullptr;
    }
    // The saves the store made since the write that merged (`now` their record), when no write
    // has taken them yet, become `next` over the file that write left (`file`): they hold the
    // merge already, and their write must not merge it in again.
    void rebasePending(const RecordPtr &now, RecordPtr file, RecordPtr next)
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending.mine || m_pending.taken || !same(m_pending.mine, now))
            return;
        m_pending.baseKnown = true;
        m_pending.base = std::move(file);
        m_pending.mine = std::move(next);
    }

    const QString m_path;
    const QString m_copyPrefix;
    const std::shared_ptr<const Strategy> m_strategy;

    mutable std::mutex m_mutex;
    // Guarded by m_mutex: everything below.
    bool m_baseKnown = false;
    RecordPtr m_base; // what the store's changes start from (nullptr: no file)
    Pending m_pending;
    std::optional<Synced> m_synced;  // the file as the store last read or wrote it
    std::optional<Synced> m_writing; // what the write under way puts there
    std::vector<Merge> m_merges;
};

template <class Record> bool FileMergeGuard<Record>::reconcile(const RecordPtr &jobMine)
{
    Pending p;
    std::optional<Synced> known;
    {
        std::lock_guard lock(m_mutex);
        m_pending.taken = true;
        p = m_pending;
        known = m_synced;
    }
    if (!p.mine)
        p.mine = jobMine;
    if (known && known->writeFailed) {
        // The file is still the one last known: the saves since start from it.
        p.baseKnown = true;
        p.base = known->record;
    }
    // An earlier write of this burst carried this save already, merged with the file as it was
    // then: the file has it, and what it holds beyond that is another program's.
    RecordPtr ours = p.mine;
    const bool carried = known && p.generation != 0 && known->generation == p.generation;
    if (carried) {
        p.baseKnown = true;
        p.base = ours = known->record;
    }
    const Read file = read();
    const bool unchanged = known && file.stamp && *file.stamp == known->stamp;
    const Record *base = p.base ? p.base.get() : m_strategy->emptyBase ? &*m_strategy->emptyBase : nullptr;
    RecordPtr result = ours;
    std::optional<QByteArray> resultBytes;
    Merge merge;
    if (unchanged && carried) {
        result = known->record;
    } else if (p.baseKnown && !(unchanged && same(known->record, p.base)) && file.record &&
               !(base && *file.record == *base) && !(*file.record == *ours)) {
        QStringList conflicts;
        std::optional<Record> merged = m_strategy->merge(base, *ours, *file.record, conflicts);
        if (merged)
            resultBytes = m_strategy->encode(*merged);
        if (!resultBytes) {
            merged = *file.record;
            conflicts = {QStringLiteral("the whole file")};
        }
        if (!conflicts.isEmpty()) {
            const std::optional<QByteArray> bytes = m_strategy->encode(*ours);
            merge.keptCopy = bytes ? keptcopy::writeBeside(m_copyPrefix, *bytes) : QString();
            // This program's version must exist somewhere before the file takes theirs.
            if (merge.keptCopy.isEmpty())
                return false;
        }
        merge.conflicts = conflicts;
        result = std::make_shared<const Record>(std::move(*merged));
    }
    if (m_strategy->prepare && !m_strategy->prepare(m_path, file))
        return false;
    QByteArray bytes = OrderedFileWriter::bytesToWrite();
    if (result != jobMine) {
        if (!resultBytes)
            resultBytes = m_strategy->encode(*result);
        if (!resultBytes) {
            OrderedFileWriter::setFailureReason(QStringLiteral("the record could not be encoded"));
            return false;
        }
        bytes = std::move(*resultBytes);
        OrderedFileWriter::replaceBytes(bytes);
    }
    std::lock_guard lock(m_mutex);
    m_writing = Synced{filemerge::stamp(bytes, 0), result, false, p.generation};
    if (result != p.mine || !merge.keptCopy.isEmpty()) {
        merge.mine = p.mine;
        merge.result = result;
        m_merges.push_back(std::move(merge));
    }
    return true;
}
