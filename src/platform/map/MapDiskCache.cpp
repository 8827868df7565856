#include "platform/map/MapDiskCache.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
constexpr char kCacheMagic[] = "VPMC1\n";
constexpr int kCacheMagicSize = 6;
constexpr int kCacheHeaderFields = 4;
constexpr const char *kCacheSuffix = ".item";

int64_t cacheNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QByteArray cacheHeaderLine(const MapDiskCache::Item &item)
{
    // Validators are header values the server sent: no line breaks may reach the file.
    auto clean = [](QByteArray v) {
        v.replace('\n', ' ');
        v.replace('\r', ' ');
        v.replace('\t', ' ');
        return v.left(512);
    };
    return QByteArray::number(qint64(item.fetchedMs)) + '\t' + QByteArray::number(qint64(item.expiresMs)) +
           '\t' + clean(item.etag) + '\t' + clean(item.lastModified) + '\n';
}
} // namespace

MapDiskCache::MapDiskCache(QString root, int64_t maxBytes)
    : m_root(std::move(root)), m_maxBytes(std::max<int64_t>(0, maxBytes))
{
}

QString MapDiskCache::defaultRoot(const QString &name)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/vantorel-pro/") + name;
}

bool MapDiskCache::isSafeKey(const QString &key)
{
    if (key.isEmpty() || key.size() > 400 || key.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : key)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'/' && c != u'_' && c != u'-' && c != u'.')
            return false;
    for (const QStringView part : QStringView(key).split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    return true;
}

QString MapDiskCache::pathOf(const QString &key) const
{
    return m_root + QLatin1Char('/') + key + QLatin1String(kCacheSuffix);
}

void MapDiskCache::scanLocked()
{
    if (m_scanned)
        return;
    m_scanned = true;
    const QString prefix = m_root + QLatin1Char('/');
    QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    const QDateTime staleTemp = QDateTime::currentDateTimeUtc().addSecs(-600);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!path.endsWith(QLatin1String(kCacheSuffix))) {
            // Left by a write that never finished (the process ended mid-write).
            if (info.lastModified() < staleTemp)
                QFile::remove(path);
            continue;
        }
        const QString key = path.mid(prefix.size()).chopped(int(strlen(kCacheSuffix)));
        const Entry entry{info.size(), info.lastModified().toMSecsSinceEpoch()};
        m_entries[key.toStdString()] = entry;
        m_total += entry.bytes;
    }
    evictLocked();
}

void MapDiskCache::evictLocked()
{
    if (m_total <= m_maxBytes)
        return;
    std::vector<std::pair<int64_t, std::string>> order;
    order.reserve(m_entries.size());
    for (const auto &[key, entry] : m_entries)
        order.emplace_back(entry.usedMs, key);
    std::sort(order.begin(), order.end());
    for (const auto &[used, key] : order) {
        if (m_total <= m_maxBytes)
            break;
        QFile::remove(pathOf(QString::fromStdString(key)));
        m_total -= m_entries[key].bytes;
        m_entries.erase(key);
    }
}

std::optional<MapDiskCache::Item> MapDiskCache::get(const QString &key)
{
    if (!isSafeKey(key))
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    scanLocked();
    const auto found = m_entries.find(key.toStdString());
    if (found == m_entries.end())
        return std::nullopt;
    // A regular file of at most the cap, never a link: whatever else took the item's name (a
    // link to a device, a pipe) is no item.
    const QString path = pathOf(key);
    const std::optional<QByteArray> read = readBounded(path, kMaxItemBytes + 4096, FinalLink::refuse);
    if (!read)
        return std::nullopt;
    const QByteArray &bytes = *read;
    const qsizetype lineEnd = bytes.indexOf('\n', kCacheMagicSize);
    if (!bytes.startsWith(kCacheMagic) || lineEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = bytes.mid(kCacheMagicSize, lineEnd - kCacheMagicSize).split('\t');
    if (fields.size() != kCacheHeaderFields)
        return std::nullopt;
    Item item;
    item.fetchedMs = fields[0].toLongLong();
    item.expiresMs = fields[1].toLongLong();
    item.etag = fields[2];
    item.lastModified = fields[3];
    item.body = bytes.mid(lineEnd + 1);
    // A use: the item moves to the young end of the order, here and for other processes.
    const int64_t now = cacheNowMs();
    found->second.usedMs = now;
    // Set on the name without opening it, and never through a link.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(now / 1000), long(now % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
    return item;
}

bool MapDiskCache::put(const QString &key, const Item &item)
{
    if (!isSafeKey(key) || item.body.size() > kMaxItemBytes)
        return false;
    std::lock_guard lock(m_mutex);
    scanLocked();
    const QString path = pathOf(key);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    const QByteArray header = QByteArray(kCacheMagic) + cacheHeaderLine(item);
    // Checked to the last byte: a full disk leaves the item that was there, never a cut one. A
    // tile lost in a crash is fetched again, so it is written as a cache's, without a sync, and
    // whatever else stands under its name (a link, a pipe) is replaced, never written through.
    if (!atomicfile::replace(path, header + item.body, nullptr, atomicfile::kDefaultMode,
                             atomicfile::Durability::cache))
        return false;
    const std::string k = key.toStdString();
    auto &entry = m_entries[k];
    m_total -= entry.bytes;
    entry.bytes = header.size() + item.body.size();
    entry.usedMs = cacheNowMs();
    m_total += entry.bytes;
    evictLocked();
    return true;
}

bool MapDiskCache::refresh(const QString &key, int64_t fetchedMs, int64_t expiresMs)
{
    std::optional<Item> item = get(key);
    if (!item)
        return false;
    item->fetchedMs = fetchedMs;
    item->expiresMs = expiresMs;
    return put(key, *item);
}

int64_t MapDiskCache::totalBytes()
{
    std::lock_guard lock(m_mutex);
    scanLocked();
    return m_total;
}
