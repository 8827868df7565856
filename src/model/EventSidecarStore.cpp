#include "model/EventSidecarStore.h"

#include "model/AudioMixSettings.h"
#include "model/SidecarMerge.h"
#include "platform/BoundedFile.h"
#include "platform/FileLock.h"
#include "platform/FileRename.h"
#include "platform/GuardedCall.h"
#include "platform/KeptCopy.h"
#include "platform/OrderedFileWriter.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace
{

enum class DiskState { Missing, Usable, Unusable };

// Which file a read found: two reads that give equal stamps read the same file.
struct FileStamp {
    bool exists = false;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    QByteArray hash;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

QByteArray contentHash(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

int64_t modifiedNs(const struct stat &st)
{
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

struct DiskRead {
    DiskState state = DiskState::Missing;
    std::optional<EventSidecar> record;
    std::optional<FileStamp> stamp; // set when the disk was read (not a pending write)
};

// The file is outside input (it travels with the folder): only a regular file, not a link, of
// bounded size, that decodes whole, is usable. Anything else that exists is unusable, which a
// save must not silently replace. `stamped`: also which file it was (a hash of its bytes).
DiskRead readFile(const QString &path, bool stamped = false)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {DiskState::Missing, std::nullopt, FileStamp{}};
        return {DiskState::Unusable, std::nullopt, std::nullopt};
    }
    if (!S_ISREG(st.st_mode))
        return {DiskState::Unusable, std::nullopt, std::nullopt};
    const auto bytes = readBounded(path, kSidecarMaxBytes);
    if (!bytes)
        return {DiskState::Unusable, std::nullopt, std::nullopt};
    const FileStamp stamp{true, int64_t(bytes->size()), modifiedNs(st),
                          stamped ? contentHash(*bytes) : QByteArray()};
    auto record = EventSidecar::decode(*bytes);
    if (!record)
        return {DiskState::Unusable, std::nullopt, stamp};
    return {DiskState::Usable, std::move(record), stamp};
}

// Runs just before the bytes replace the file: whatever is not a regular file under the name (a
// link, say) is first moved aside, since the save must not write through a link that came with
// the folder; so is an unusable file the record replaces.
bool prepareSidecarWrite(const QString &path, bool replacingUnusable)
{
    struct stat st {
    };
    const bool exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    if (!(exists && (replacingUnusable || !S_ISREG(st.st_mode))))
        return true;
    // Under a name of its own: a copy set aside earlier is never replaced.
    const int error = FileRename::moveAside(path);
    if (error == 0 || error == ENOENT)
        return true;
    OrderedFileWriter::setFailureReason(FileRename::errorText(error));
    return false;
}

// The file as the next read will find it: the bytes a write is about to put there, else the disk.
DiskRead readSidecarCurrent(const OrderedFileWriter &writer, const QString &path, bool stamped = false)
{
    if (const auto pending = writer.pendingBytes(path)) {
        if (auto record = EventSidecar::decode(*pending))
            return {DiskState::Usable, std::move(record), std::nullopt};
    }
    return readFile(path, stamped);
}

bool sameRecord(const std::shared_ptr<const EventSidecar> &a, const std::shared_ptr<const EventSidecar> &b)
{
    return a == b || (a && b && *a == *b);
}

} // namespace

struct EventSidecarStore::Sync {
    // What the writer knows of a file: the stamp and record of its last read or write by this store.
    struct Synced {
        FileStamp stamp;
        std::shared_ptr<const EventSidecar> record; // nullptr: no usable file
        // A write failed since: the file is still this one, and the saves meant for it start here.
        bool writeFailed = false;
        uint64_t generation = 0; // of the pending save a write put there
    };
    // The newest save of a file: its record and the record its change started from.
    // Saves not yet taken by a write add up: their base stays the first one's.
    struct Pending {
        bool baseKnown = false;
        std::shared_ptr<const EventSidecar> base;
        std::shared_ptr<const EventSidecar> mine;
        bool taken = false;      // a write has merged it (a later save starts a new one)
        uint64_t generation = 0; // one more for every save
    };
    // A write that took in another program's record, for the store's thread.
    struct Merge {
        std::shared_ptr<const EventSidecar> mine;
        std::shared_ptr<const EventSidecar> result;
        QString keptCopy;
        QStringList conflicts;
    };

    std::mutex mutex;
    // Guarded by mutex: the maps below (keyed by file path).
    std::map<QString, Synced> synced;
    std::map<QString, Pending> pending;
    std::map<QString, std::vector<Merge>> merges;
    std::map<QString, Synced> writing; // what the write under way puts in the file

    void setSynced(const QString &path, const FileStamp &stamp, std::shared_ptr<const EventSidecar> record)
    {
        std::lock_guard lock(mutex);
        synced[path] = {stamp, std::move(record)};
    }

    void forget(const QString &path)
    {
        std::lock_guard lock(mutex);
        synced.erase(path);
        pending.erase(path);
    }

    void move(const QString &from, const QString &to)
    {
        std::lock_guard lock(mutex);
        if (auto it = synced.find(from); it != synced.end()) {
            synced[to] = std::move(it->second);
            synced.erase(it);
        }
    }

    // On the writer's thread, just before the write: the file checked against the one this store
    // last read or wrote, another program's newer record merged, the bytes replaced by the merge.
    bool reconcile(const QString &path, const QString &copyPrefix,
                   const std::shared_ptr<const EventSidecar> &encoded)
    {
        Pending p;
        std::optional<Synced> known;
        {
            std::lock_guard lock(mutex);
            if (auto it = pending.find(path); it != pending.end()) {
                it->second.taken = true;
                p = it->second;
            }
            if (auto it = synced.find(path); it != synced.end())
                known = it->second;
        }
        if (!p.mine)
            p.mine = encoded;
        if (known && known->writeFailed) {
            p.baseKnown = true;
            p.base = known->record;
        }
        // An earlier write of these bytes' burst carried this save already, merged with the file
        // as it was then: the file has it, and what it holds beyond that is another program's.
        std::shared_ptr<const EventSidecar> ours = p.mine;
        const bool carried = known && p.generation != 0 && known->generation == p.generation;
        if (carried) {
            p.baseKnown = true;
            p.base = ours = known->record;
        }
        const DiskRead disk = readFile(path, true);
        std::shared_ptr<const EventSidecar> result = ours;
        Merge merge;
        const bool unchanged = known && disk.stamp && *disk.stamp == known->stamp;
        if (unchanged && carried) {
            result = known->record;
        } else if (p.baseKnown && !(unchanged && sameRecord(known->record, p.base)) &&
                   disk.state == DiskState::Usable) {
            const EventSidecar base = p.base ? *p.base : EventSidecar{};
            if (!(*disk.record == base) && !(*disk.record == *ours)) {
                sidecarmerge::Result merged = sidecarmerge::merge(base, *ours, *disk.record);
                if (!merged.conflicts.isEmpty()) {
                    const auto bytes = ours->encode();
                    merge.keptCopy = bytes ? keptcopy::writeBeside(copyPrefix, *bytes) : QString();
                    // This store's version must exist somewhere before the file takes theirs.
                    if (merge.keptCopy.isEmpty())
                        return false;
                }
                merge.conflicts = merged.conflicts;
                result = std::make_shared<const EventSidecar>(std::move(merged.record));
            }
        }
        if (!prepareSidecarWrite(path, disk.state == DiskState::Unusable))
            return false;
        QByteArray bytes = OrderedFileWriter::bytesToWrite();
        if (result != encoded) {
            const auto made = result->encode();
            if (!made) {
                OrderedFileWriter::setFailureReason(QStringLiteral("the record could not be encoded"));
                return false;
            }
            bytes = *made;
            OrderedFileWriter::replaceBytes(bytes);
        }
        const FileStamp stamp{true, int64_t(bytes.size()), 0, contentHash(bytes)};
        std::lock_guard lock(mutex);
        writing[path] = {stamp, result, false, p.generation};
        if (result != p.mine || !merge.keptCopy.isEmpty()) {
            merge.mine = p.mine;
            merge.result = result;
            merges[path].push_back(std::move(merge));
        }
        return true;
    }

    // After the write, on the writer's thread: the file as written is the one this store knows.
    void written(const QString &path, bool ok)
    {
        std::lock_guard lock(mutex);
        const auto it = writing.find(path);
        if (it == writing.end())
            return;
        struct stat st {
        };
        if (ok && ::lstat(QFile::encodeName(path).constData(), &st) == 0) {
            it->second.stamp.modifiedNs = modifiedNs(st);
            synced[path] = std::move(it->second);
        } else if (auto known = synced.find(path); known != synced.end()) {
            known->second.writeFailed = true;
        }
        writing.erase(it);
    }

    std::vector<Merge> takeMerges(const QString &path)
    {
        std::lock_guard lock(mutex);
        std::vector<Merge> out;
        if (auto it = merges.find(path); it != merges.end()) {
            out = std::move(it->second);
            merges.erase(it);
        }
        return out;
    }
};

struct EventSidecarStore::Listener {
    QPointer<QObject> owner;
    WriteFailureListener listener;
};

struct EventSidecarStore::ChangeEntry {
    QPointer<QObject> owner;
    ChangeListener listener;
};

EventSidecarStore::EventSidecarStore() : EventSidecarStore(OrderedFileWriter::shared(), Saving::waited) {}

EventSidecarStore::EventSidecarStore(std::shared_ptr<OrderedFileWriter> writer, Saving saving)
    : m_writer(std::move(writer)), m_saving(saving), m_sync(std::make_shared<Sync>())
{
    if (m_saving == Saving::background) {
        m_replies = std::make_unique<QObject>();
        m_writeEndedBound = guarded::bind<QString, bool, QString>(
            m_replies.get(), std::function<void(QString, bool, QString)>(
                                 [this](const QString &folder, bool written, const QString &reason) {
                                     writeEnded(folder, written, reason);
                                 }));
    }
}

// Closing a store never waits on the disk: the writer it shares outlives it and writes what still
// waits (also from its own destructor), readers meanwhile get the pending bytes, and the outcome
// of a write whose store has gone is dropped by its guarded hand-back.
EventSidecarStore::~EventSidecarStore() = default;

EventSidecarStore &EventSidecarStore::shared()
{
    static EventSidecarStore instance(OrderedFileWriter::shared(), Saving::background);
    return instance;
}

QString EventSidecarStore::folderKey(const QString &folder)
{
    return paths::standardized(folder);
}

QString EventSidecarStore::filePath(const QString &folder)
{
    if (folder.isEmpty())
        return {}; // no folder: no file (never "/.vantorelpro")
    return paths::child(folder, QString::fromLatin1(EventSidecar::fileName));
}

std::function<QString(const QString &folder)> EventSidecarStore::asideMover() const
{
    if (m_readOnly)
        return {};
    return [writer = m_writer](const QString &folder) {
        const QString path = filePath(folderKey(folder));
        // The check and the move are one step for other programs, as a save's are.
        const FileLock lock(path);
        // What this program is about to write there is the record, not the file on disk.
        if (readSidecarCurrent(*writer, path).state != DiskState::Unusable)
            return QString();
        QString aside;
        return FileRename::moveAside(path, &aside) == 0 ? aside : QString();
    };
}

QString EventSidecarStore::conflictCopyPrefix(const QString &folder)
{
    return filePath(folder) + QStringLiteral(".conflict-");
}

void EventSidecarStore::setBase(const QString &key, std::shared_ptr<const EventSidecar> record)
{
    m_base.insert(key, std::move(record));
}

std::optional<EventSidecar> EventSidecarStore::load(const QString &folder)
{
    if (const EventSidecar *record = peek(folder))
        return *record;
    return std::nullopt;
}

const EventSidecar *EventSidecarStore::peek(const QString &folder)
{
    const QString key = folderKey(folder);
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return it.value().get();
    if (m_knownMissing.contains(key))
        return nullptr;
    const QString path = filePath(key);
    DiskRead read = readSidecarCurrent(*m_writer, path, true);
    std::shared_ptr<const EventSidecar> record;
    if (read.state == DiskState::Usable)
        record = std::make_shared<const EventSidecar>(std::move(*read.record));
    setBase(key, record);
    if (read.stamp)
        m_sync->setSynced(path, *read.stamp, record);
    if (!record) {
        m_knownMissing.insert(key);
        return nullptr;
    }
    return m_cache.insert(key, std::move(record)).value().get();
}

std::optional<EventSidecar> EventSidecarStore::readCurrentFile(const OrderedFileWriter &writer,
                                                               const QString &folder)
{
    DiskRead read = readSidecarCurrent(writer, filePath(folderKey(folder)));
    if (read.state != DiskState::Usable)
        return std::nullopt;
    return std::move(read.record);
}

std::function<std::optional<EventSidecar>(const QString &folder)> EventSidecarStore::snapshotReader() const
{
    // Copies of the tables' own, not copies sharing the store's: a worker drops its reader's last
    // share on its own thread, and the store, finding its table unshared again, changes it in
    // place. The count that tells it so orders nothing (Qt reads it without acquiring), so the
    // worker's reads of a shared table would race with those writes. The records themselves are
    // immutable and shared as they are.
    auto cache = m_cache;
    cache.detach();
    auto missing = m_knownMissing;
    missing.detach();
    return
        [writer = m_writer, cache = std::move(cache), missing = std::move(missing)](const QString &folder) {
            const QString key = folderKey(folder);
            if (auto it = cache.constFind(key); it != cache.constEnd())
                return std::optional<EventSidecar>(**it);
            if (missing.contains(key))
                return std::optional<EventSidecar>();
            return readCurrentFile(*writer, key);
        };
}

void EventSidecarStore::holdReadOnly(const QString &folder)
{
    ++m_readOnlyHolds[folderKey(folder)];
}

void EventSidecarStore::releaseReadOnly(const QString &folder)
{
    const auto it = m_readOnlyHolds.find(folderKey(folder));
    if (it != m_readOnlyHolds.end() && --it.value() <= 0)
        m_readOnlyHolds.erase(it);
}

bool EventSidecarStore::isReadOnly(const QString &folder) const
{
    return m_readOnly || m_readOnlyHolds.contains(folderKey(folder));
}

void EventSidecarStore::addWriteFailureListener(QObject *owner, WriteFailureListener listener)
{
    m_listeners.erase(
        std::remove_if(m_listeners.begin(), m_listeners.end(), [](const Listener &l) { return !l.owner; }),
        m_listeners.end());
    m_listeners.push_back({owner, std::move(listener)});
}

bool EventSidecarStore::save(const QString &folder, const std::function<void(EventSidecar &)> &change)
{
    const QString key = folderKey(folder);
    if (isReadOnly(key))
        return false;
    if (m_gone.contains(key))
        return true;
    EventSidecar record;
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd()) {
        record = **it;
    } else {
        // Read again even when the folder is marked missing: the file may have arrived since
        // (copied in with the folder, its volume mounted), and its other fields must survive.
        const QString path = filePath(key);
        DiskRead read = readSidecarCurrent(*m_writer, path, true);
        std::shared_ptr<const EventSidecar> found;
        if (read.state == DiskState::Usable)
            found = std::make_shared<const EventSidecar>(std::move(*read.record));
        // The caller's change was made from what this store answered before (no record): what
        // another program wrote since is theirs, merged at the write, not this change's start.
        if (!m_base.contains(key))
            setBase(key, found);
        if (read.stamp)
            m_sync->setSynced(path, *read.stamp, found);
        switch (read.state) {
        case DiskState::Usable:
            record = *found;
            m_cache.insert(key, std::move(found));
            m_knownMissing.remove(key);
            break;
        case DiskState::Missing:
            m_knownMissing.insert(key);
            break;
        case DiskState::Unusable:
            // Set aside by the check before the write, which reads the file again (another
            // program may have written a usable one since).
            m_knownMissing.insert(key);
            break;
        }
    }
    change(record);
    if (!record.isEncodable())
        return false;
    const auto saved = std::make_shared<const EventSidecar>(std::move(record));
    // One spelling per file, so the writer keeps the order of every save of the folder.
    const QString path = filePath(key);
    // The record is encoded on the writer's thread: with long blur tracks it is megabytes of
    // JSON, tens of milliseconds or more, and of a burst of saves only the newest is encoded.
    {
        std::lock_guard lock(m_sync->mutex);
        Sync::Pending &pending = m_sync->pending[path];
        const uint64_t generation = pending.generation + 1;
        if (!pending.mine || pending.taken) {
            const auto base = m_base.constFind(key);
            pending = {base != m_base.constEnd(), base != m_base.constEnd() ? *base : nullptr, saved, false,
                       generation};
        } else {
            pending.mine = saved;
            pending.generation = generation;
        }
    }
    OrderedFileWriter::Job job{path,
                               {},
                               [sync = m_sync, path, copies = conflictCopyPrefix(key), saved] {
                                   return sync->reconcile(path, copies, saved);
                               },
                               {},
                               {},
                               [saved] { return saved->encode(); },
                               FileLock::Folder::mustExist};
    // The store's next change starts from this record (the file takes it, or a merge with it).
    setBase(key, saved);
    m_cache.insert(key, saved);
    m_knownMissing.remove(key);
    if (m_saving == Saving::waited) {
        job.done = [sync = m_sync, path](bool written) { sync->written(path, written); };
        const bool written = m_writer->writeNow(std::move(job));
        // A failed write is kept in memory all the same: the folder's next save writes it whole.
        takeMerges(folder);
        return written;
    }
    // The reason of a failure reaches `done` through the shared slot: `failed` runs first.
    auto reason = std::make_shared<QString>();
    job.failed = [reason](const QString &why) { *reason = why; };
    job.done = [sync = m_sync, path, report = m_writeEndedBound, folder, reason](bool written) {
        sync->written(path, written);
        report(folder, written, written ? QString() : *reason);
    };
    m_writer->submit(std::move(job));
    return true;
}

void EventSidecarStore::takeMerges(const QString &folder)
{
    const QString key = folderKey(folder);
    std::vector<Sync::Merge> merges = m_sync->takeMerges(filePath(key));
    if (merges.empty())
        return;
    // Each merge holds the ones before it: the newest result is the file's.
    const Sync::Merge &newest = merges.back();
    if (newest.result != newest.mine && m_cache.contains(key) && !m_gone.contains(key)) {
        auto alive = [&](const ChangeEntry &e) { return e.owner; };
        std::vector<ChangeEntry> listeners;
        std::copy_if(m_changeListeners.begin(), m_changeListeners.end(), std::back_inserter(listeners),
                     alive);
        for (const ChangeEntry &entry : listeners)
            if (entry.owner && entry.listener.flushPending)
                entry.listener.flushPending(folder);
        const std::shared_ptr<const EventSidecar> current = m_cache.value(key);
        // The next change starts from what the file holds (changes since on top of it).
        setBase(key, newest.result);
        if (current == newest.mine) {
            m_cache.insert(key, newest.result);
        } else if (current) {
            // Saves made since that write stay on top of the other program's changes.
            m_cache.insert(key, std::make_shared<const EventSidecar>(
                                    sidecarmerge::merge(*newest.mine, *newest.result, *current).record));
        }
        for (const ChangeEntry &entry : listeners)
            if (entry.owner && entry.listener.reloaded)
                entry.listener.reloaded(folder);
    }
    for (const Sync::Merge &merge : merges)
        if (!merge.keptCopy.isEmpty())
            notifyFailure(
                {folder, filePath(key),
                 QStringLiteral("another program changed %1 at the same time; your version is kept in "
                                "“%2”")
                     .arg(merge.conflicts.join(QStringLiteral(", ")), merge.keptCopy),
                 merge.keptCopy});
}

void EventSidecarStore::notifyFailure(const WriteFailure &failure)
{
    for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it)
        if (it->owner && it->listener && it->listener(failure))
            return;
    qWarning().noquote() << "Could not write" << failure.path << ":" << failure.reason;
}

void EventSidecarStore::addChangeListener(QObject *owner, ChangeListener listener)
{
    m_changeListeners.erase(std::remove_if(m_changeListeners.begin(), m_changeListeners.end(),
                                           [](const ChangeEntry &e) { return !e.owner; }),
                            m_changeListeners.end());
    m_changeListeners.push_back({owner, std::move(listener)});
}

void EventSidecarStore::writeEnded(const QString &folder, bool written, const QString &reason)
{
    const QString path = filePath(folderKey(folder));
    if (written) {
        m_failureShown.remove(path);
        takeMerges(folder);
        return;
    }
    if (m_writeFailed) {
        m_writeFailed(folder);
        return;
    }
    // Once per file until it is written again: a burst of failing saves is one message.
    if (m_failureShown.contains(path))
        return;
    m_failureShown.insert(path);
    notifyFailure({folder, path, reason, {}});
}

bool EventSidecarStore::flush(const QString &folder)
{
    return m_writer->flush(filePath(folderKey(folder)));
}

std::function<bool()> EventSidecarStore::flusher(const QString &folder) const
{
    return [writer = m_writer, path = filePath(folderKey(folder))] { return writer->flush(path); };
}

bool EventSidecarStore::flushAll()
{
    return m_writer->flushAll();
}

bool EventSidecarStore::saveName(const QString &folder, const QString &name)
{
    return save(folder, [&](EventSidecar &r) { r.name = name; });
}

bool EventSidecarStore::clearName(const QString &folder)
{
    return save(folder, [](EventSidecar &r) { r.name.reset(); });
}

bool EventSidecarStore::saveTags(const QString &folder, const QStringList &tags)
{
    return save(folder, [&](EventSidecar &r) { r.tags = tags; });
}

bool EventSidecarStore::saveNote(const QString &folder, const QString &note)
{
    return save(folder, [&](EventSidecar &r) {
        if (note.isEmpty())
            r.note.reset();
        else
            r.note = note;
    });
}

bool EventSidecarStore::clearNote(const QString &folder)
{
    return save(folder, [](EventSidecar &r) { r.note.reset(); });
}

bool EventSidecarStore::saveEditSegments(const QString &folder, const std::vector<EditSegment> &segments)
{
    return save(folder, [&](EventSidecar &r) { r.editSegments = segments; });
}

bool EventSidecarStore::clearEditSegments(const QString &folder)
{
    return save(folder, [](EventSidecar &r) { r.editSegments.reset(); });
}

bool EventSidecarStore::saveInOut(const QString &folder, const std::optional<StoredTime> &inPoint,
                                  const std::optional<StoredTime> &outPoint)
{
    return save(folder, [&](EventSidecar &r) {
        r.inPoint = inPoint;
        r.outPoint = outPoint;
    });
}

bool EventSidecarStore::clearInOut(const QString &folder)
{
    return save(folder, [](EventSidecar &r) {
        r.inPoint.reset();
        r.outPoint.reset();
    });
}

bool EventSidecarStore::savePlateTracks(const QString &folder, const std::vector<PlateTrack> &tracks)
{
    return save(folder, [&](EventSidecar &r) {
        if (tracks.empty())
            r.plateTracks.reset();
        else
            r.plateTracks = tracks;
    });
}

bool EventSidecarStore::clearPlateTracks(const QString &folder)
{
    return save(folder, [](EventSidecar &r) { r.plateTracks.reset(); });
}

bool EventSidecarStore::saveLUTState(const QString &folder, const LUTStoredState &state)
{
    return save(folder, [&](EventSidecar &r) { r.lutState = state; });
}

bool EventSidecarStore::clearLUTState(const QString &folder)
{
    return save(folder, [](EventSidecar &r) { r.lutState.reset(); });
}

bool EventSidecarStore::saveAudioMix(const AudioMixSettings &from, const QString &folder)
{
    return save(folder, [&](EventSidecar &r) { r.audioMix = AudioMixState::stored(from); });
}

bool EventSidecarStore::saveExportCameras(const QString &folder, const QStringList &labels)
{
    return save(folder, [&](EventSidecar &r) {
        if (labels.isEmpty())
            r.exportCameras.reset();
        else
            r.exportCameras = labels;
    });
}

QSet<QString> EventSidecarStore::foldersWithUserData() const
{
    QSet<QString> keys;
    for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it) {
        const EventSidecar &r = *it.value();
        if (r.name || (r.tags && !r.tags->isEmpty()) || r.note || r.editSegments || r.inPoint || r.outPoint ||
            r.plateTracks || r.lutState)
            keys.insert(it.key());
    }
    return keys;
}

void EventSidecarStore::primeCache(const QString &folder, const std::optional<EventSidecar> &record)
{
    const QString key = folderKey(folder);
    if (m_cache.contains(key))
        return;
    if (record) {
        auto primed = std::make_shared<const EventSidecar>(*record);
        setBase(key, primed);
        m_cache.insert(key, std::move(primed));
        m_knownMissing.remove(key);
    } else {
        setBase(key, nullptr);
        m_knownMissing.insert(key);
    }
}

void EventSidecarStore::moveCache(const QString &from, const QString &to)
{
    const QString oldKey = folderKey(from);
    const QString newKey = folderKey(to);
    if (oldKey == newKey)
        return;
    if (auto it = m_cache.find(oldKey); it != m_cache.end()) {
        std::shared_ptr<const EventSidecar> record = std::move(*it);
        m_cache.erase(it);
        m_cache.insert(newKey, std::move(record));
    }
    if (m_knownMissing.remove(oldKey))
        m_knownMissing.insert(newKey);
    if (auto it = m_base.find(oldKey); it != m_base.end()) {
        std::shared_ptr<const EventSidecar> base = std::move(*it);
        m_base.erase(it);
        m_base.insert(newKey, std::move(base));
    }
    m_sync->move(filePath(oldKey), filePath(newKey));
}

void EventSidecarStore::dropCache(const QString &folder)
{
    const QString key = folderKey(folder);
    m_cache.remove(key);
    m_knownMissing.remove(key);
    m_gone.remove(key);
    m_base.remove(key);
    m_sync->forget(filePath(key));
}

void EventSidecarStore::markGone(const QString &folder)
{
    const QString key = folderKey(folder);
    m_cache.remove(key);
    m_knownMissing.remove(key);
    m_gone.insert(key);
    m_base.remove(key);
    m_sync->forget(filePath(key));
}

int EventSidecarStore::forgetMissingBelow(const QString &folder)
{
    const QString key = folderKey(folder);
    const QString prefix = key.endsWith(QLatin1Char('/')) ? key : key + QLatin1Char('/');
    int forgotten = 0;
    for (auto it = m_knownMissing.begin(); it != m_knownMissing.end();) {
        if (*it == key || it->startsWith(prefix)) {
            it = m_knownMissing.erase(it);
            ++forgotten;
        } else {
            ++it;
        }
    }
    return forgotten;
}
