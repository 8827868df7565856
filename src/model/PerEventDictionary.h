#pragma once

#include "platform/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class EventSidecarStore;
class UserDefaults;

// One per-event user-defaults dictionary: event key (the standardized folder path) to one value
// of a fixed kind. Every change reads the whole dictionary, changes one entry and writes it
// back.
//
// Entries are checked one by one: an entry of the wrong kind reads as absent (read() notes how
// many, UserDefaults::noteUnreadableEntries), so one damaged entry never costs the other events
// their data, and a change of another entry writes it back as it is. A value under the key that
// is not a dictionary at all reads as an empty dictionary and is replaced by the next write.
//
// Main thread only, like the defaults it works on.
class PerEventDictionary
{
  public:
    enum class Kind {
        String,      // names, notes
        StringArray, // tags
        Data,        // JSON records as bytes
    };

    PerEventDictionary(UserDefaults &defaults, QString defaultsKey, Kind kind);

    static QString eventKey(const QString &folder);

    // The well-formed entries (an empty object when there is no dictionary).
    Json read() const;
    // Replaces the whole dictionary with the one given.
    void write(const Json &dictionary);

    std::optional<Json> entry(const QString &folder) const;
    std::optional<QString> stringEntry(const QString &folder) const;
    std::optional<QStringList> stringArrayEntry(const QString &folder) const;
    std::optional<QByteArray> dataEntry(const QString &folder) const;

    // Sets or replaces the folder's entry and writes the dictionary back. A value not of this
    // dictionary's kind is ignored.
    void setEntry(const QString &folder, const Json &value);
    // Removes the folder's entry (present or not) and writes the dictionary back in every case.
    void removeEntry(const QString &folder);
    // Removes the folder's entry only when there is one (nothing is written otherwise): an old
    // value read once for migration goes once the sidecar holds the event's own.
    void dropEntry(const QString &folder);
    // Moves the entry of the old folder to the new one, replacing what is there, and writes
    // the dictionary; when the old folder has no entry, writes nothing. Returns whether an
    // entry moved.
    bool moveEntry(const QString &from, const QString &to);

    // Data dictionaries holding JSON records: the folder's record parsed (nullopt when absent,
    // not JSON, or holding numbers that are not finite), and a record stored as its compact
    // JSON bytes (false, and nothing written, when it holds a number JSON cannot express).
    std::optional<Json> recordEntry(const QString &folder) const;
    bool setRecordEntry(const QString &folder, const Json &record);
    // The same read in a dictionary copied earlier (read() or the defaults' value): no defaults,
    // so any thread may call it on its own copy.
    static std::optional<Json> recordEntryIn(const Json &dictionary, const QString &folder);

    // The shared remover and mover of the per-event stores: the dictionary step as above, then
    // the sidecar step (the given clear operation; the sidecar cache move, also when no entry
    // moved, since the file itself travels inside the folder).
    void removeFolderEntry(const QString &folder, const std::function<void(const QString &)> &sidecarClear);
    void moveFolderEntry(const QString &from, const QString &to, EventSidecarStore &sidecar);
    // The same on the data-valued dictionaries of the edit stores.
    void removeDataEntry(const QString &folder, const std::function<void(const QString &)> &sidecarClear)
    {
        removeFolderEntry(folder, sidecarClear);
    }
    void moveDataEntry(const QString &from, const QString &to, EventSidecarStore &sidecar)
    {
        moveFolderEntry(from, to, sidecar);
    }

    bool isWellFormed(const Json &value) const;

  private:
    // The dictionary as stored, malformed entries included.
    Json stored() const;

    UserDefaults &m_defaults;
    QString m_key;
    Kind m_kind;
};
