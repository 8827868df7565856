#include "model/EventSidecarStore.h"

#include "model/AudioMixSource.h"
#include "platform/BoundedFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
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

bool moveAside(const QString &path, const QString &aside)
{
    // rename() replaces an older file under the aside name in one step.
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
}

// Writes through a temporary file that replaces the target, so no reader sees half a file.
// Whatever is not a regular file under the name (a link, say) is first moved aside: the save
// must not write through a link that came with the folder.
bool writeFile(const QString &path, const QString &aside, const QByteArray &bytes, bool replacingUnusable)
{
    struct stat st {
    };
    const bool exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    if (exists && (replacingUnusable || !S_ISREG(st.st_mode)) && !moveAside(path, aside))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

EventSidecarStore &EventSidecarStore::shared()
{
    static EventSidecarStore instance;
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

QString EventSidecarStore::unreadableFilePath(const QString &folder)
{
    return filePath(folder) + QStringLiteral(".unreadable");
}

std::optional<EventSidecar> EventSidecarStore::load(const QString &folder)
{
    const QString key = folderKey(folder);
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;
    if (m_knownMissing.contains(key))
        return std::nullopt;
    DiskRead read = readFile(filePath(folder));
    if (read.state != DiskState::Usable) {
        m_knownMissing.insert(key);
        return std::nullopt;
    }
    m_cache.insert(key, *read.record);
    return read.record;
}

bool EventSidecarStore::save(const QString &folder, const std::function<void(EventSidecar &)> &change)
{
    if (m_readOnly)
        return false;
    const QString key = folderKey(folder);
    EventSidecar record;
    bool replacingUnusable = false;
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd()) {
        record = *it;
    } else {
        // Read again even when the folder is marked missing: the file may have arrived since
        // (copied in with the folder, its volume mounted), and its other fields must survive.
        DiskRead read = readFile(filePath(folder));
        switch (read.state) {
        case DiskState::Usable:
            record = *read.record;
            m_cache.insert(key, record);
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
    const auto bytes = record.encode();
    if (!bytes)
        return false;
    if (!writeFile(filePath(folder), unreadableFilePath(folder), *bytes, replacingUnusable))
        return false;
    m_cache.insert(key, record);
    m_knownMissing.remove(key);
    return true;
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

void EventSidecarStore::moveCache(const QString &from, const QString &to)
{
    const QString oldKey = folderKey(from);
    const QString newKey = folderKey(to);
    if (oldKey == newKey)
        return;
    if (auto it = m_cache.find(oldKey); it != m_cache.end()) {
        EventSidecar record = std::move(*it);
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
