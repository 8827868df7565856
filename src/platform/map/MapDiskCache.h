#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

// Map pictures and addresses kept on disk between runs, one file per item under `root`, with
// the HTTP validators that let a later run ask the server whether an item changed. Bounded in
// bytes: when a write takes the total past the bound, the items used least recently go first
// (the file's modification time is its last use, so several processes share one folder). Each
// item is written to a temporary file and renamed over the old one, so a crash leaves either
// the whole item or none.
//
// Thread-safe; every member does disk work, so it is called from workers, never the GUI
// thread. Keys are relative paths the program builds ("<source>/<z>/<x>/<y>"): letters,
// digits, '/', '_', '-', '.' only; anything else is refused.
class MapDiskCache
{
  public:
    struct Item {
        QByteArray body;
        int64_t fetchedMs = 0; // when the body was fetched or last confirmed (ms since the epoch)
        int64_t expiresMs = 0; // not to be asked for again before this
        QByteArray etag;       // validators for a conditional request
        QByteArray lastModified;
    };

    static constexpr int64_t kDefaultMaxBytes = 512LL * 1024 * 1024;
    static constexpr int64_t kMaxItemBytes = 8LL * 1024 * 1024;

    MapDiskCache(QString root, int64_t maxBytes = kDefaultMaxBytes);

    // The folder the program keeps its map cache in ($XDG_CACHE_HOME/vantorel-pro/NAME).
    static QString defaultRoot(const QString &name);

    std::optional<Item> get(const QString &key);
    // Stores the item whole (replacing an older one); false when the disk refused it.
    bool put(const QString &key, const Item &item);
    // Moves an item's expiry forward after the server confirmed it unchanged.
    bool refresh(const QString &key, int64_t fetchedMs, int64_t expiresMs);

    int64_t totalBytes();
    int64_t maxBytes() const { return m_maxBytes; }
    const QString &root() const { return m_root; }
    static bool isSafeKey(const QString &key);

  private:
    void scanLocked();
    void evictLocked();
    QString pathOf(const QString &key) const;

    const QString m_root;
    const int64_t m_maxBytes;
    std::mutex m_mutex; // guards the index below and every file operation
    bool m_scanned = false;
    struct Entry {
        int64_t bytes = 0;
        int64_t usedMs = 0;
    };
    std::unordered_map<std::string, Entry> m_entries; // key -> size and last use
    int64_t m_total = 0;
};
