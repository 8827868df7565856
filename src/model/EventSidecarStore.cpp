#include "model/EventSidecarStore.h"

#include "model/AudioMixSource.h"
#include "platform/BoundedFile.h"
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

enum class DiskState { Missing, Usable, Unusable };

struct DiskRead {
    DiskState state = DiskState::Missing;
    std::optional<EventSidecar> record;
};

// The file is outside input (it travels with the folder): only a regular file, not a link, of
// bounded size, that decodes whole, is usable. Anything else that exists is unusable, which a
// save must not silently replace.
DiskRead readFile(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {DiskState::Missing, std::nullopt};
        return {DiskState::Unusable, std::nullopt};
    }
    if (!S_ISREG(st.st_mode))
        return {DiskState::Unusable, std::nullopt};
    const auto bytes = readBounded(path, kSidecarMaxBytes);
    if (!bytes)
        return {DiskState::Unusable, std::nullopt};
    auto record = EventSidecar::decode(*bytes);
    if (!record)
        return {DiskState::Unusable, std::nullopt};
    return {DiskState::Usable, std::move(record)};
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
DiskRead readSidecarCurrent(const OrderedFileWriter &writer, const QString &path)
{
    if (const auto pending = writer.pendingBytes(path)) {
        if (auto record = EventSidecar::decode(*pending))
            return {DiskState::Usable, std::move(record)};
    }
    return readFile(path);
}

} // namespace

struct EventSidecarStore::Listener {
    QPointer<QObject> owner;
    WriteFailureListener listener;
};

EventSidecarStore::EventSidecarStore() : EventSidecarStore(OrderedFileWriter::shared(), Saving::waited) {}

EventSidecarStore::EventSidecarStore(std::shared_ptr<OrderedFileWriter> writer, Saving saving)
    : m_writer(std::move(writer)), m_saving(saving)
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
        // What this program is about to write there is the record, not the file on disk.
        if (readSidecarCurrent(*writer, path).state != DiskState::Unusable)
            return QString();
        QString aside;
        return FileRename::moveAside(path, &aside) == 0 ? aside : QString();
    };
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
    DiskRead read = readSidecarCurrent(*m_writer, filePath(key));
    if (read.state != DiskState::Usable) {
        m_knownMissing.insert(key);
        return nullptr;
    }
    return m_cache.insert(key, std::make_shared<const EventSidecar>(std::move(*read.record))).value().get();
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
    // Implicitly shared copies: the store may change its own afterwards without touching these.
    return [writer = m_writer, cache = m_cache, missing = m_knownMissing](const QString &folder) {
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
    bool replacingUnusable = false;
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd()) {
        record = **it;
    } else {
        // Read again even when the folder is marked missing: the file may have arrived since
        // (copied in with the folder, its volume mounted), and its other fields must survive.
        DiskRead read = readSidecarCurrent(*m_writer, filePath(key));
        switch (read.state) {
        case DiskState::Usable:
            record = *read.record;
            m_cache.insert(key, std::make_shared<const EventSidecar>(std::move(*read.record)));
            m_knownMissing.remove(key);
            break;
        case DiskState::Missing:
            m_knownMissing.insert(key);
            break;
        case DiskState::Unusable:
            m_knownMissing.insert(key);
            replacingUnusable = true;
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
    OrderedFileWriter::Job job{
        path, {}, [path, replacingUnusable] { return prepareSidecarWrite(path, replacingUnusable); },
        {},   {}, [saved] { return saved->encode(); }};
    if (m_saving == Saving::waited) {
        if (!m_writer->writeNow(std::move(job))) {
            // Kept in memory all the same: the folder's next save writes it whole.
            m_cache.insert(key, saved);
            m_knownMissing.remove(key);
            return false;
        }
    } else {
        // The reason of a failure reaches `done` through the shared slot: `failed` runs first.
        auto reason = std::make_shared<QString>();
        job.failed = [reason](const QString &why) { *reason = why; };
        job.done = [report = m_writeEndedBound, folder, reason](bool written) {
            report(folder, written, written ? QString() : *reason);
        };
        m_writer->submit(std::move(job));
    }
    m_cache.insert(key, saved);
    m_knownMissing.remove(key);
    return true;
}

void EventSidecarStore::writeEnded(const QString &folder, bool written, const QString &reason)
{
    const QString path = filePath(folderKey(folder));
    if (written) {
        m_failureShown.remove(path);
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
    const WriteFailure failure{folder, path, reason};
    for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it)
        if (it->owner && it->listener && it->listener(failure))
            return;
    qWarning().noquote() << "Could not write" << path << ":" << reason;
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

bool EventSidecarStore::saveAudioMix(const AudioMixSource &from, const QString &folder)
{
    return save(folder, [&](EventSidecar &r) { from.fillAudioMixState(r); });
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
        m_cache.insert(key, std::make_shared<const EventSidecar>(*record));
        m_knownMissing.remove(key);
    } else {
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
}

void EventSidecarStore::dropCache(const QString &folder)
{
    const QString key = folderKey(folder);
    m_cache.remove(key);
    m_knownMissing.remove(key);
    m_gone.remove(key);
}

void EventSidecarStore::markGone(const QString &folder)
{
    const QString key = folderKey(folder);
    m_cache.remove(key);
    m_knownMissing.remove(key);
    m_gone.insert(key);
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
