/*
 * Keeps a per-event map under one defaults key. The map is a JSON object from a folder's
 * standardized path to a value whose shape Kind fixes: a string, a string array, or data. Each
 * edit reads the whole stored object, changes one key and writes the whole object back. Reads
 * check each value against Kind, and values that fail are treated as missing. The record helpers
 * store JSON as data bytes and refuse trees that hold non-finite numbers.
 */
#include "model/PerEventDictionary.h"

#include "model/EventSidecarStore.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

PerEventDictionary::PerEventDictionary(UserDefaults &defaults, QString defaultsKey, Kind kind)
    : m_defaults(defaults), m_key(std::move(defaultsKey)), m_kind(kind)
{
}

QString PerEventDictionary::eventKey(const QString &folder)
{
    return paths::standardized(folder);
}

bool PerEventDictionary::isWellFormed(const Json &value) const
{
    switch (m_kind) {
    case Kind::String:
        return value.is_string();
    case Kind::StringArray:
        if (!value.is_array())
            return false;
        for (const Json &element : value)
            if (!element.is_string())
                return false;
        return true;
    case Kind::Data:
        return UserDefaults::toData(value).has_value();
    }
    return false;
}

Json PerEventDictionary::read() const
{
    Json result = Json::object();
    const auto stored = m_defaults.dictionary(m_key);
    if (!stored)
        return result;
    // Malformed values are counted and left out of the result, and the count is passed to the
    // defaults so they can report it.
    int unreadable = 0;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (isWellFormed(it.value()))
            result[it.key()] = it.value();
        else
            ++unreadable;
    }
    m_defaults.noteUnreadableEntries(m_key, unreadable);
    return result;
}

Json PerEventDictionary::stored() const
{
    // Unlike read(), this keeps malformed entries, so writing back after an edit does not lose
    // them.
    return m_defaults.dictionary(m_key).value_or(Json::object());
}

void PerEventDictionary::write(const Json &dictionary)
{
    m_defaults.setValue(m_key, dictionary);
}

std::optional<Json> PerEventDictionary::entry(const QString &folder) const
{
    const auto stored = m_defaults.dictionary(m_key);
    if (!stored)
        return std::nullopt;
    auto it = stored->find(eventKey(folder).toStdString());
    // A value of the wrong shape reads as absent instead of being handed to the typed getters
    // below.
    if (it == stored->end() || !isWellFormed(*it))
        return std::nullopt;
    return *it;
}

std::optional<QString> PerEventDictionary::stringEntry(const QString &folder) const
{
    // Asking for a type that differs from Kind gives nullopt, even when the key exists.
    if (m_kind != Kind::String)
        return std::nullopt;
    const auto value = entry(folder);
    if (!value)
        return std::nullopt;
    return json::toQString(*value);
}

std::optional<QStringList> PerEventDictionary::stringArrayEntry(const QString &folder) const
{
    if (m_kind != Kind::StringArray)
        return std::nullopt;
    const auto value = entry(folder);
    if (!value)
        return std::nullopt;
    QStringList list;
    for (const Json &element : *value)
        list.append(json::toQString(element));
    return list;
}

std::optional<QByteArray> PerEventDictionary::dataEntry(const QString &folder) const
{
    if (m_kind != Kind::Data)
        return std::nullopt;
    const auto value = entry(folder);
    if (!value)
        return std::nullopt;
    return UserDefaults::toData(*value);
}

void PerEventDictionary::setEntry(const QString &folder, const Json &value)
{
    // A value of the wrong shape is dropped silently, and nothing is written.
    if (!isWellFormed(value))
        return;
    Json dictionary = stored();
    dictionary[eventKey(folder).toStdString()] = value;
    write(dictionary);
}

void PerEventDictionary::removeEntry(const QString &folder)
{
    Json dictionary = stored();
    dictionary.erase(eventKey(folder).toStdString());
    write(dictionary);
}

void PerEventDictionary::dropEntry(const QString &folder)
{
    // The presence check avoids writing the whole dictionary back when there is nothing to remove.
    const auto stored = m_defaults.value(m_key);
    if (!stored || !stored->is_object() || !stored->contains(eventKey(folder).toStdString()))
        return;
    removeEntry(folder);
}

bool PerEventDictionary::moveEntry(const QString &from, const QString &to)
{
    Json dictionary = stored();
    const std::string oldKey = eventKey(from).toStdString();
    auto it = dictionary.find(oldKey);
    // Returns false without writing when the source key is missing or malformed.
    if (it == dictionary.end() || !isWellFormed(*it))
        return false;
    Json value = std::move(*it);
    dictionary.erase(oldKey);
    // An entry already under the destination key is overwritten. If both paths standardize to the
    // same key, the entry is erased and then written back unchanged.
    dictionary[eventKey(to).toStdString()] = std::move(value);
    write(dictionary);
    return true;
}

std::optional<Json> PerEventDictionary::recordEntry(const QString &folder) const
{
    if (m_kind != Kind::Data)
        return std::nullopt;
    const auto stored = m_defaults.dictionary(m_key);
    return stored ? recordEntryIn(*stored, folder) : std::nullopt;
}

std::optional<Json> PerEventDictionary::recordEntryIn(const Json &dictionary, const QString &folder)
{
    // Static, so it can read a copied dictionary away from the defaults, as the LUT loader does.
    const auto it = dictionary.find(eventKey(folder).toStdString());
    if (it == dictionary.end())
        return std::nullopt;
    const auto bytes = UserDefaults::toData(*it);
    if (!bytes)
        return std::nullopt;
    auto parsed = json::parse(*bytes);
    // A missing key, a value that is not data, bytes that do not parse, and a tree with a
    // non-finite number all give nullopt.
    if (!parsed || !json::isFiniteNumberTree(*parsed))
        return std::nullopt;
    return parsed;
}

bool PerEventDictionary::setRecordEntry(const QString &folder, const Json &record)
{
    if (m_kind != Kind::Data || !json::isFiniteNumberTree(record))
        return false;
    // The record is dumped to text and stored as data bytes, the shape Kind::Data requires.
    setEntry(folder, UserDefaults::dataValue(json::dump(record)));
    return true;
}

void PerEventDictionary::removeFolderEntry(const QString &folder,
                                           const std::function<void(const QString &)> &sidecarClear)
{
    // The dictionary entry goes first, and the sidecar is cleared only if a callback was given.
    removeEntry(folder);
    if (sidecarClear)
        sidecarClear(folder);
}

void PerEventDictionary::moveFolderEntry(const QString &from, const QString &to, EventSidecarStore &sidecar)
{
    // The result of moveEntry is ignored, so the sidecar cache moves even when the dictionary held
    // no entry for the source folder.
    moveEntry(from, to);
    sidecar.moveCache(from, to);
}
