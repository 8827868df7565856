#pragma once

#include "platform/crypt/EncryptedClip.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The user's keys of encrypted camera files, one file in the program's data folder
// ($XDG_DATA_HOME/Vantorel Pro/keys/clip-keys.json): the folder 0700, the file 0600, written
// through the checked atomic write, never beside footage. A key is found by the name the file's
// header gives it (VIN, key id, timestamp and wrapped key).
//
// The file's format is the one "Import Keys…" reads and "Export Keys…" writes:
//   {"keys":[{"vin":…,"key_id":…,"timestamp":…,"wrapped_key":base64,"key":base64}]}
// Entries are read one by one: an entry that is not one is left out alone (and kept verbatim, so a
// save writes it back), the rest stand.
//
// Every program of the user (the application and each tool) shares the file: a lookup that finds
// nothing looks at the file again when it changed since it was read, so keys another program
// fetched are found at once; additions merge with what the file holds under a lock file beside it.
// Keys are never printed or logged. Thread-safe.
class ClipKeyStore
{
  public:
    struct Entry {
        ClipKeyName name;
        ClipFileKey key{};
    };

    explicit ClipKeyStore(QString path);
    ~ClipKeyStore();
    ClipKeyStore(const ClipKeyStore &) = delete;
    ClipKeyStore &operator=(const ClipKeyStore &) = delete;

    // The file of the user's data folder, as XDG_DATA_HOME names it now.
    static QString defaultPath();
    // The store of defaultPath(), one per path for the life of the process.
    static ClipKeyStore &shared();

    QString path() const { return m_path; }

    // Reads the file now when it was not read yet or changed since, as a lookup does first: a
    // program calls it on a worker as it starts, so its first lookups do not wait for the parse of
    // a large store (thousands of keys take tens of milliseconds). Blocks on the disk.
    void load() const;

    std::optional<ClipFileKey> find(const ClipKeyName &name) const;
    bool contains(const ClipKeyName &name) const { return find(name).has_value(); }
    std::vector<Entry> entries() const;

    // Adds keys (a key already held is kept as it is) and writes the file at once. False with a
    // reason naming the file when it cannot be written; the keys held before stay.
    bool add(const std::vector<Entry> &entries, QString *error = nullptr);

    // The keys file format. decode() takes a document whose "keys" is an array; entries that are
    // not keys are counted in *skipped and kept verbatim in *unreadable when asked.
    static QByteArray encode(const std::vector<Entry> &entries, const std::vector<QByteArray> &verbatim = {});
    static std::optional<std::vector<Entry>> decode(const QByteArray &document, QString *error = nullptr,
                                                    int *skipped = nullptr,
                                                    std::vector<QByteArray> *unreadable = nullptr);
    // Largest keys file read, by far more than any library's keys.
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

  private:
    struct State;
    void refreshLocked() const;
    QString m_path;
    mutable std::mutex m_mutex;
    std::unique_ptr<State> m_state;
};
