/*
 * Keeps file keys in a per-user JSON file, {"keys":[...]}, where each item has vin, key_id,
 * timestamp, and base64 wrapped_key and key. A table in memory, guarded by m_mutex, mirrors the
 * file. refreshLocked re-reads the file whenever its stat stamp differs from the last read, so
 * keys written by other programs appear. add() takes an flock on a ".lock" file beside the store,
 * then re-reads, merges and replaces the file atomically, so writers working at the same time keep
 * each other's keys. Items that cannot be parsed are kept verbatim and written back.
 */
#include "platform/crypt/ClipKeyStore.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/Json.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHashFunctions>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace
{

// Orders key names as the file lists them.
struct NameOrder {
    bool operator()(const ClipKeyName &a, const ClipKeyName &b) const
    {
        return std::tie(a.vin, a.keyId, a.timestamp, a.wrappedKey) < std::tie(b.vin, b.keyId, b.timestamp, b.wrappedKey);
    }
};

// Hashes key names for the lookup table: a library looks a key up for each encrypted file it
// lists, and one car's keys share their VIN and key id, which an ordered table compares first.
struct NameHash {
    // The VIN is not part of the hash; timestamp and keyId are mixed into the seed used for the
    // wrapped key.
    size_t operator()(const ClipKeyName &name) const
    {
        return size_t(qHash(name.wrappedKey, size_t(name.timestamp) ^ (size_t(name.keyId) << 32)));
    }
};

using KeyTable = std::unordered_map<ClipKeyName, ClipFileKey, NameHash>;

// The table's entries in the file's order.
std::vector<ClipKeyStore::Entry> orderedEntries(const KeyTable &keys)
{
    std::vector<ClipKeyStore::Entry> all;
    all.reserve(keys.size());
    for (const auto &[name, key] : keys)
        all.push_back({name, key});
    std::sort(all.begin(), all.end(),
              [](const ClipKeyStore::Entry &a, const ClipKeyStore::Entry &b) { return NameOrder()(a.name, b.name); });
    return all;
}

// What identifies the file's content as last read: a change to any of these means another
// program wrote it.
struct FileStamp {
    // A path that cannot be stat'ed gives exists false with zeroed fields, so two missing files
    // compare equal.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QString &path)
{
    struct stat st {
    };
    FileStamp stamp;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    // Nanoseconds tell apart two writes within the same second.
    stamp.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

// Rejects an item if a field is missing, key_id is outside 0..UINT32_MAX, timestamp is negative,
// the VIN is invalid, or base64 fails or has the wrong length. decode() keeps any rejected item
// verbatim.
std::optional<ClipKeyStore::Entry> entryFrom(const Json &item)
{
    if (!item.is_object())
        return std::nullopt;
    const std::optional<QString> vin = json::stringAt(item, "vin");
    const std::optional<int64_t> keyId = json::intAt(item, "key_id");
    const std::optional<int64_t> timestamp = json::intAt(item, "timestamp");
    const std::optional<QString> wrapped = json::stringAt(item, "wrapped_key");
    const std::optional<QString> key = json::stringAt(item, "key");
    if (!vin || !keyId || !timestamp || !wrapped || !key || *keyId < 0 || *keyId > int64_t(UINT32_MAX) ||
        *timestamp < 0)
        return std::nullopt;
    ClipKeyStore::Entry entry;
    entry.name.vin = vin->toLatin1();
    entry.name.keyId = uint32_t(*keyId);
    entry.name.timestamp = uint64_t(*timestamp);
    const auto decode = [](const QString &text) -> std::optional<QByteArray> {
        auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return std::nullopt;
        return result.decoded;
    };
    const auto wrappedBytes = decode(*wrapped);
    const auto keyBytes = decode(*key);
    if (!encryptedclip::isValidVin(entry.name.vin) || !wrappedBytes ||
        wrappedBytes->size() != int(encryptedclip::kWrappedKeyBytes) || !keyBytes ||
        keyBytes->size() != int(encryptedclip::kFileKeyBytes))
        return std::nullopt;
    entry.name.wrappedKey = *wrappedBytes;
    std::memcpy(entry.key.data(), keyBytes->constData(), entry.key.size());
    return entry;
}

Json itemOf(const ClipKeyStore::Entry &entry)
{
    Json item = Json::object();
    item["vin"] = entry.name.vin.toStdString();
    item["key_id"] = entry.name.keyId;
    item["timestamp"] = entry.name.timestamp;
    item["wrapped_key"] = entry.name.wrappedKey.toBase64().toStdString();
    // The key is a fixed-size array, so it is wrapped in a QByteArray only to encode it as base64.
    item["key"] = QByteArray(reinterpret_cast<const char *>(entry.key.data()), int(entry.key.size())).toBase64().toStdString();
    return item;
}

// Makes the keys folder, only the user may enter it.
bool makePrivateFolder(const QString &folder, QString *error)
{
    // mkpath succeeds when the folder already exists, and chmod then sets 0700 on it either way.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Could not make the folder “%1”.").arg(folder);
        return false;
    }
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("Could not make the folder “%1” private: %2.")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace

// loaded stays false until the first refresh. unreadable holds each rejected item as dumped JSON.
struct ClipKeyStore::State {
    KeyTable keys;
    std::vector<QByteArray> unreadable; // entries kept verbatim
    FileStamp stamp;
    bool loaded = false;
};

ClipKeyStore::ClipKeyStore(QString path) : m_path(std::move(path)), m_state(std::make_unique<State>()) {}

ClipKeyStore::~ClipKeyStore() = default;

QString ClipKeyStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Vantorel Pro/keys/clip-keys.json");
}

// The mutex guards only the map. unique_ptr keeps each store at a fixed address, so references
// handed out stay valid when later paths are added.
ClipKeyStore &ClipKeyStore::shared()
{
    // One store per path for the life of the process: readers on any thread keep references.
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<ClipKeyStore>> stores;
    const QString path = defaultPath();
    std::lock_guard lock(mutex);
    auto &store = stores[path];
    if (!store)
        store = std::make_unique<ClipKeyStore>(path);
    return *store;
}

// Must be called with m_mutex held. An unchanged stamp returns at once. A missing, oversized or
// malformed file leaves an empty table, but its stamp is recorded, so it is not read again until
// it changes.
void ClipKeyStore::refreshLocked() const
{
    const FileStamp stamp = stampOf(m_path);
    if (m_state->loaded && stamp == m_state->stamp)
        return;
    m_state->loaded = true;
    m_state->stamp = stamp;
    m_state->keys.clear();
    m_state->unreadable.clear();
    if (!stamp.exists)
        return;
    const std::optional<QByteArray> bytes = readBounded(m_path, kMaxFileBytes);
    if (!bytes)
        return;
    if (auto entries = decode(*bytes, nullptr, nullptr, &m_state->unreadable)) {
        m_state->keys.reserve(entries->size());
        for (const Entry &entry : *entries)
            m_state->keys.emplace(entry.name, entry.key);
    }
}

void ClipKeyStore::load() const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
}

// A key already in the table is returned without touching the disk. A miss costs a stat on every
// call and a re-read when the file has changed.
std::optional<ClipFileKey> ClipKeyStore::find(const ClipKeyName &name) const
{
    std::lock_guard lock(m_mutex);
    if (m_state->loaded) {
        const auto it = m_state->keys.find(name);
        if (it != m_state->keys.end())
            return it->second;
    }
    // Not held as last read: another program may have added it since.
    refreshLocked();
    const auto it = m_state->keys.find(name);
    if (it == m_state->keys.end())
        return std::nullopt;
    return it->second;
}

std::vector<ClipKeyStore::Entry> ClipKeyStore::entries() const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return orderedEntries(m_state->keys);
}

// The flock lasts while lockFd is open, so the read, merge and write below happen as one step
// between programs.
bool ClipKeyStore::add(const std::vector<Entry> &entries, QString *error)
{
    std::lock_guard lock(m_mutex);
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!makePrivateFolder(folder, error))
        return false;
    // Another program may add keys at the same moment: the read, the merge and the replace are
    // one step between programs, under a lock file beside the store.
    const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    UniqueFd lockFd(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lockFd.valid() || ::flock(lockFd.get(), LOCK_EX) != 0) {
        if (error)
            *error = QStringLiteral("Could not lock the key store “%1”: %2.")
                         .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Clearing loaded forces a re-read even when the stamp looks unchanged.
    m_state->loaded = false;
    refreshLocked();
    KeyTable merged = m_state->keys;
    bool changed = false;
    // emplace never overwrites, so a stored key wins over an incoming one with the same name. When
    // no name is new, the file is left untouched.
    for (const Entry &entry : entries)
        changed |= merged.emplace(entry.name, entry.key).second;
    if (!changed)
        return true;
    QString reason;
    if (!atomicfile::replace(m_path, encode(orderedEntries(merged), m_state->unreadable), &reason, 0600)) {
        if (error)
            *error = QStringLiteral("Could not save the keys to “%1”: %2").arg(m_path, reason);
        return false;
    }
    // Readable by the user alone, whatever mode an older file had.
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
    m_state->keys = std::move(merged);
    // The stamp is taken again after writing, so the next refresh does not re-read this program's
    // own write.
    m_state->stamp = stampOf(m_path);
    return true;
}

// Verbatim items follow the ordered entries. Any that no longer parse are dropped.
QByteArray ClipKeyStore::encode(const std::vector<Entry> &entries, const std::vector<QByteArray> &verbatim)
{
    Json items = Json::array();
    for (const Entry &entry : entries)
        items.push_back(itemOf(entry));
    for (const QByteArray &kept : verbatim)
        if (auto item = json::parse(kept))
            items.push_back(std::move(*item));
    Json document = Json::object();
    document["keys"] = std::move(items);
    return json::dump(document);
}

// A document that is not an object holding a "keys" array returns nullopt with a message for the
// user. Bad items only raise the skipped count.
std::optional<std::vector<ClipKeyStore::Entry>> ClipKeyStore::decode(const QByteArray &document, QString *error,
                                                                     int *skipped, std::vector<QByteArray> *unreadable)
{
    const std::optional<Json> parsed = json::parse(document);
    if (!parsed || !parsed->is_object() || !parsed->contains("keys") || !(*parsed)["keys"].is_array()) {
        if (error)
            *error = QStringLiteral("This is not a keys file: it must be a JSON document with a list of \"keys\".");
        return std::nullopt;
    }
    std::vector<Entry> entries;
    int bad = 0;
    for (const Json &item : (*parsed)["keys"]) {
        if (auto entry = entryFrom(item)) {
            entries.push_back(std::move(*entry));
            continue;
        }
        ++bad;
        if (unreadable)
            unreadable->push_back(json::dump(item));
    }
    if (skipped)
        *skipped = bad;
    return entries;
}
