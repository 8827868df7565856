#pragma once

// moc cannot parse the JSON library's C++20 headers; it needs none of its types.
#ifndef Q_MOC_RUN
#include "platform/Json.h"
#endif

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

template <class Record> class FileMergeGuard;
class OrderedFileWriter;

// The program's user defaults: one JSON document of typed values under string keys.
//
// Values keep their type: booleans, integers, doubles, strings and arrays are their JSON
// counterparts, dictionaries are JSON objects, and data (byte strings) is stored as an object
// {"$data": "<base64>"} (see dataValue()/toData()). A dictionary whose only key is "$data" with
// a string value is therefore read as data. Keys are used exactly as given; any string is a
// valid key, including file paths.
//
// Lookups consult the values set through this object first and then the registered defaults
// (registerDefaults), which are never written to disk. A typed getter returns nullopt when the
// key is absent or holds a value of another type; only boolValue() converts, by the rule of
// the platform this store stands in for (numbers: non-zero is true; strings: "YES"/"true" in
// any case are true, "NO"/"false" false, otherwise the leading integer is tested for non-zero).
//
// Persistence: every change marks the document dirty and, on the next turn of the event loop,
// hands the whole document to an ordered background writer (the process-wide one by default),
// so the GUI thread never waits on the disk; a burst of changes costs one write. sync() hands
// it over and waits, the destructor and the application's aboutToQuit also sync, so no change
// is lost on a normal exit. Writes are atomic (temporary file and rename). A document on disk
// that cannot be read (not a regular file, larger than 64 MiB) or parsed is moved aside to
// "<file>.unreadable-<yyyyMMdd-HHmmss>" (FileRename::moveAside: an earlier copy is never
// replaced) by setAsideUnreadableFile() or else before the first write, so a damaged file is
// never silently replaced; nothing is written in its place until a value changes.
// A write that fails is told once through writeFailed (until a write works again); the values
// stay in memory and the next change or sync writes them whole again.
//
// Another program writing the same file (a tool, a second copy of the program): the file is
// checked just before each write, off this thread (FileMergeGuard), under the file's lock between
// processes ("<file>.lock", FileLock) held until the write's rename; the keys this object changed
// since it last read or wrote the file are merged over the other program's newer document, per
// key and, inside dictionaries, per key again. The merged values become this object's (changed is
// emitted for every key that changed). A value both changed differently keeps the other
// program's; this object's whole document is kept beside the file as "<file>.conflict-<UTC time>"
// and keptCopy tells where.
//
// Main thread only (like every model object); not thread-safe.
class UserDefaults : public QObject
{
    Q_OBJECT

  public:
    // The application's document, in the platform's per-application configuration folder.
    explicit UserDefaults(QObject *parent = nullptr);
    // A document at the given path (tests point this at a temporary file).
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    // The same through the given writer (benchmarks and tests pass a slow or failing one).
    UserDefaults(const QString &filePath, std::shared_ptr<OrderedFileWriter> writer,
                 QObject *parent = nullptr);
    ~UserDefaults() override;

    // The file of the application's document ("UserDefaults.json" in the program's configuration
    // folder, "Vantorel Pro" under the XDG configuration home), whichever executable asks.
    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }
    // Whether the file existed but could not be read or parsed when this object was made.
    bool loadFailed() const { return m_loadFailed; }
    // Where the file that could not be read was kept, moving it aside now unless a write did
    // already; answered once, for the window that tells the user (empty after that, when there
    // was none, or when the move failed: the first write tries again then). Blocks on one rename.
    QString setAsideUnreadableFile();

    // The damaged document's move aside, shared with the step that runs before each write.
    struct SetAside {
        std::mutex mutex;
        bool pending = false; // guarded by mutex, as is movedTo
        QString movedTo;
        // Moves the file aside when still pending; false (with the reason given to the writer)
        // when it could not be moved. Any thread.
        bool moveIfPending(const QString &filePath);
    };

    // The value under a key (set or registered), or nullopt when absent.
    std::optional<Json> value(const QString &key) const;
    bool contains(const QString &key) const { return value(key).has_value(); }

    // Stores a value. A null value removes the key. Values holding numbers JSON cannot express
    // (NaN, infinities) are refused: nothing changes and false is returned.
    bool setValue(const QString &key, const Json &value);
    void remove(const QString &key);

    // Typed reads; nullopt when absent or of another type (boolValue converts, see above).
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<int64_t> integer(const QString &key) const;    // JSON integers only
    std::optional<double> doubleValue(const QString &key) const; // any finite JSON number
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<Json> array(const QString &key) const;
    std::optional<Json> dictionary(const QString &key) const; // an object that is not data

    // The platform's convenience reads: false / 0 / 0.0 when absent or unusable.
    bool boolForKey(const QString &key) const { return boolValue(key).value_or(false); }
    int64_t integerForKey(const QString &key) const { return integer(key).value_or(0); }
    double doubleForKey(const QString &key) const { return doubleValue(key).value_or(0.0); }

    void setBool(const QString &key, bool v) { setValue(key, Json(v)); }
    void setInteger(const QString &key, int64_t v) { setValue(key, Json(v)); }
    bool setDouble(const QString &key, double v) { return setValue(key, Json(v)); }
    void setString(const QString &key, const QString &v) { setValue(key, json::fromQString(v)); }
    void setData(const QString &key, const QByteArray &v) { setValue(key, dataValue(v)); }

    // Registered defaults answer lookups for keys without a stored value. Later registrations
    // replace earlier ones key by key. Only a JSON object is accepted.
    void registerDefaults(const Json &defaults);

    // Writes pending changes now and waits for them. Returns false when the write failed (the
    // changes stay pending and are tried again on the next change or sync).
    bool sync();
    // Hands the pending changes to the writer now (no wait) and returns a call that may run on
    // any thread, which waits until they are on disk: whether the file's last write worked.
    std::function<bool()> flusher();

    // The JSON form of data, and its reverse (nullopt when the value is not data or its base64
    // text is malformed).
    static Json dataValue(const QByteArray &bytes);
    static std::optional<QByteArray> toData(const Json &value);
    static bool isData(const Json &value);

    // Boolean reading rule on any JSON value (nullopt for arrays, dictionaries and data).
    static std::optional<bool> boolFromJson(const Json &value);

    // Entries of a stored list or dictionary that its reader cannot take (a time that is text,
    // data that is not base64): the reader leaves each out alone, keeps the rest of the value and
    // says here how many it left out (0: none now). Whoever writes that value again keeps those
    // entries as they are, so nothing of them is lost. The first time any value has entries left
    // out, entriesUnreadable is emitted at the next turn of the event loop (a read never calls
    // out); unreadableEntries() tells which values and how many.
    void noteUnreadableEntries(const QString &key, int count) const;
    const std::map<QString, int> &unreadableEntries() const { return m_unreadableEntries; }

  signals:
    // A stored value was set, changed or removed (not emitted for registered defaults, nor
    // when a value is set to what it already was).
    void changed(const QString &key);
    // A background write of the file failed, with the system's reason; once until a write of it
    // works again.
    void writeFailed(const QString &path, const QString &reason);
    // A write went in with another program's changes to the same values, which won: where this
    // object's own document was kept, and which values.
    void keptCopy(const QString &path, const QString &reason);
    // Entries of stored values were left out for the first time (see noteUnreadableEntries).
    void entriesUnreadable();

  private:
    void load();
    void scheduleWrite();
    void submitWrite();
    void writeEnded(bool written, const QString &reason);
    // Takes in what the writes merged with another program's document.
    void takeMerges();

    QString m_filePath;
    std::shared_ptr<OrderedFileWriter> m_writer;
    std::function<void(bool, QString)> m_writeEndedBound;
    bool m_failureShown = false;
    Json m_values = Json::object();     // what is persisted
    Json m_registered = Json::object(); // never persisted
    bool m_dirty = false;
    bool m_loadFailed = false;
    // The file existed but did not parse: moved aside before the first write.
    std::shared_ptr<SetAside> m_setAside = std::make_shared<SetAside>();
    QTimer m_writeTimer;
    std::shared_ptr<FileMergeGuard<Json>> m_guard;
    // What readers left out, by key (noted from const reads, hence mutable).
    mutable std::map<QString, int> m_unreadableEntries;
    mutable bool m_unreadableTold = false;
};
