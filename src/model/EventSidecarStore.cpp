#include "model/EventSidecarStore.h"

#include "model/AudioMixSettings.h"
#include "model/SidecarMerge.h"
#include "platform/BoundedFile.h"
#include "platform/FileLock.h"
#include "platform/FileMergeGuard.h"
#include "platform/FileRename.h"
#include "platform/GuardedCall.h"
#include "platform/OrderedFileWriter.h"
#include "platform/Paths.h"

#include <QDebug>
#include <QFile>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{

using SidecarRead = FileRead<EventSidecar>;
using DiskState = SidecarRead::State;

// The file is outside input (it travels with the folder): only a regular file, not a link, of
// bounded size, that decodes whole, is usable. Anything else that exists is unusable, which a
// save must not silently replace. `stamped`: also which file it was (a hash of its bytes).
SidecarRead readFile(const QString &path, bool stamped = false)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {DiskState::missing, std::nullopt, FileStamp{}};
        return {DiskState::unusable, std::nullopt, std::nullopt};
    }
    if (!S_ISREG(st.st_mode))
        return {DiskState::unusable, std::nullopt, std::nullopt};
    const auto bytes = readBounded(path, kSidecarMaxBytes);
    if (!bytes)
        return {DiskState::unusable, std::nullopt, std::nullopt};
    const FileStamp stamp = stamped ? filemerge::stamp(*bytes, filemerge::modifiedNs(st))
                                    : FileStamp{true, int64_t(bytes->size()), filemerge::modifiedNs(st), {}};
    auto record = EventSidecar::decode(*bytes);
    if (!record)
        return {DiskState::unusable, std::nullopt, stamp};
    return {DiskState::usable, std::move(record), stamp};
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
SidecarRead readSidecarCurrent(const OrderedFileWriter &writer, const QString &path, bool stamped = false)
{
    if (const auto pending = writer.pendingBytes(path)) {
        if (auto record = EventSidecar::decode(*pending))
            return {DiskState::usable, std::move(record), std::nullopt};
    }
    return readFile(path, stamped);
}

// Every folder's guard: the file read as above, merged field by field (sidecarmerge), a missing
// file counting as an empty record, and anything unusable under the name moved aside before the
// write.
const std::shared_ptr<const FileMergeStrategy<EventSidecar>> &sidecarStrategy()
{
    static const auto strategy =
        std::make_shared<const FileMergeStrategy<EventSidecar>>(FileMergeStrategy<EventSidecar>{
            [](const QString &path) { return readFile(path, true); },
            [](const EventSidecar &record) { return record.encode(); },
            [](const EventSidecar *base, const EventSidecar &mine, const EventSidecar &theirs,
               QStringList &conflicts) {
                sidecarmerge::Result merged =
                    sidecarmerge::merge(base ? *base : EventSidecar{}, mine, theirs);
                conflicts = merged.conflicts;
                return std::optional<EventSidecar>(std::move(merged.record));
            },
            EventSidecar{},
            [](const QString &path, const SidecarRead &file) {
                return prepareSidecarWrite(path, file.state == DiskState::unusable);
            }});
    return strategy;
}

} // namespace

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
    : m_writer(std::move(writer)), m_saving(saving)
{
    if (m_saving == Saving::background) {
        m_replies = std::make_unique<QObject>();
        m_writeEndedBound = guarded::bind<QString, bool, QString, std::shared_ptr<Guard>>(
            m_replies.get(),
            std::function<void(QString, bool, QString, std::shared_ptr<Guard>)>(
                [this](const QString &folder, bool written, const QString &reason,
                       const std::shared_ptr<Guard> &guard) { writeEnded(folder, written, reason, guard); }));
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
        if (readSidecarCurrent(*writer, path).state != DiskState::unusable)
            return QString();
        QString aside;
        return FileRename::moveAside(path, &aside) == 0 ? aside : QString();
    };
}

QString EventSidecarStore::conflictCopyPrefix(const QString &folder)
{
    return filePath(folder) + QStringLiteral(".conflict-");
}

const std::shared_ptr<EventSidecarStore::Guard> &EventSidecarStore::guardFor(const QString &key)
{
    auto it = m_guards.find(key);
    if (it == m_guards.end())
        it = m_guards.insert(
            key, std::make_shared<Guard>(filePath(key), conflictCopyPrefix(key), sidecarStrategy()));
    return it.value();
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
    SidecarRead read = readSidecarCurrent(*m_writer, path, true);
    std::shared_ptr<const EventSidecar> record;
    if (read.state == DiskState::usable)
        record = std::make_shared<const EventSidecar>(std::move(*read.record));
    Guard &guard = *guardFor(key);
    guard.adopt(record);
    guard.noteFile(read, record);
    if (!record) {
        m_knownMissing.insert(key);
        return nullptr;
    }
    return m_cache.insert(key, std::move(record)).value().get();
}

std::optional<EventSidecar> EventSidecarStore::readCurrentFile(const OrderedFileWriter &writer,
                                                               const QString &folder)
{
    SidecarRead read = readSidecarCurrent(writer, filePath(folderKey(folder)));
    if (read.state != DiskState::usable)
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
        SidecarRead read = readSidecarCurrent(*m_writer, path, true);
        std::shared_ptr<const EventSidecar> found;
        if (read.state == DiskState::usable)
            found = std::make_shared<const EventSidecar>(std::move(*read.record));
        Guard &guard = *guardFor(key);
        // The caller's change was made from what this store answered before (no record): what
        // another program wrote since is theirs, merged at the write, not this change's start.
        if (!guard.knowsBase())
            guard.adopt(found);
        guard.noteFile(read, found);
        switch (read.state) {
        case DiskState::usable:
            record = *found;
            m_cache.insert(key, std::move(found));
            m_knownMissing.remove(key);
            break;
        case DiskState::missing:
            m_knownMissing.insert(key);
            break;
        case DiskState::unusable:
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
    // The store's next change starts from this record (the file takes it, or a merge with it).
    const std::shared_ptr<Guard> guard = guardFor(key);
    guard->noteSave(saved);
    // The record is encoded on the writer's thread: with long blur tracks it is megabytes of
    // JSON, tens of milliseconds or more, and of a burst of saves only the newest is encoded.
    OrderedFileWriter::Job job{path,
                               {},
                               [guard, saved] { return guard->reconcile(saved); },
                               {},
                               {},
                               [saved] { return saved->encode(); },
                               FileLock::Folder::mustExist};
    m_cache.insert(key, saved);
    m_knownMissing.remove(key);
    if (m_saving == Saving::waited) {
        job.done = [guard](bool written) { guard->written(written); };
        const bool written = m_writer->writeNow(std::move(job));
        // A failed write is kept in memory all the same: the folder's next save writes it whole.
        takeMerges(folder, *guard);
        return written;
    }
    // The reason of a failure reaches `done` through the shared slot: `failed` runs first.
    auto reason = std::make_shared<QString>();
    job.failed = [reason](const QString &why) { *reason = why; };
    job.done = [guard, report = m_writeEndedBound, folder, reason](bool written) {
        guard->written(written);
        report(folder, written, written ? QString() : *reason, guard);
    };
    m_writer->submit(std::move(job));
    return true;
}

void EventSidecarStore::takeMerges(const QString &folder, Guard &guard)
{
    const QString key = folderKey(folder);
    std::vector<ChangeEntry> listeners;
    const Guard::Outcome outcome = guard.takeOutcome(
        [&]() -> std::shared_ptr<const EventSidecar> {
            if (!m_cache.contains(key) || m_gone.contains(key))
                return nullptr;
            return m_cache.value(key);
        },
        [&] {
            auto alive = [&](const ChangeEntry &e) { return e.owner; };
            std::copy_if(m_changeListeners.begin(), m_changeListeners.end(), std::back_inserter(listeners),
                         alive);
            for (const ChangeEntry &entry : listeners)
                if (entry.owner && entry.listener.flushPending)
                    entry.listener.flushPending(folder);
        });
    if (outcome.next) {
        m_cache.insert(key, outcome.next);
        for (const ChangeEntry &entry : listeners)
            if (entry.owner && entry.listener.reloaded)
                entry.listener.reloaded(folder);
    }
    for (const Guard::KeptCopy &kept : outcome.keptCopies)
        notifyFailure({folder, filePath(key), kept.text, kept.path});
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

void EventSidecarStore::writeEnded(const QString &folder, bool written, const QString &reason,
                                   const std::shared_ptr<Guard> &guard)
{
    const QString path = filePath(folderKey(folder));
    if (written) {
        m_failureShown.remove(path);
        takeMerges(folder, *guard);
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
        guardFor(key)->adopt(primed);
        m_cache.insert(key, std::move(primed));
        m_knownMissing.remove(key);
    } else {
        guardFor(key)->adopt(nullptr);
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
    if (auto it = m_guards.find(oldKey); it != m_guards.end()) {
        std::shared_ptr<Guard> moved = it.value()->movedTo(filePath(newKey), conflictCopyPrefix(newKey));
        m_guards.erase(it);
        m_guards.insert(newKey, std::move(moved));
    }
}

void EventSidecarStore::dropCache(const QString &folder)
{
    const QString key = folderKey(folder);
    m_cache.remove(key);
    m_knownMissing.remove(key);
    m_gone.remove(key);
    m_guards.remove(key);
}

void EventSidecarStore::markGone(const QString &folder)
{
    const QString key = folderKey(folder);
    m_cache.remove(key);
    m_knownMissing.remove(key);
    m_gone.insert(key);
    m_guards.remove(key);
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
