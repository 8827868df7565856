/*
 * Typed reads and writes of user-defaults values kept as JSON, with every path passed through
 * nativearguments stored text. Reads go through readEntries or stringArray. These keep the entries
 * their decoder accepts, in stored order, and report how many it rejected. Writes build a fresh
 * JSON object or array, then copy back the stored entries that the same decoder rejects. A value
 * of an unexpected type therefore survives every write untouched. rootBookmarks gathers the
 * library folder bookmarks with the drive import destination, and searchRoots turns them into
 * folders to search.
 */
#include "library/LibraryDefaults.h"

#include "platform/NativeArguments.h"
#include "platform/UserDefaults.h"

namespace librarydefaults
{

namespace
{

// Paths are kept as stored text (nativearguments::toStored), so that one whose name is not
// UTF-8 keeps its bytes.
QString pathOf(const std::string &stored)
{
    // Used for dictionary names; element strings go through fromStored in toString and
    // toStringList.
    return nativearguments::fromStored(QString::fromStdString(stored));
}

std::string storedOf(const QString &path)
{
    return nativearguments::toStored(path).toStdString();
}

std::optional<QString> toString(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return nativearguments::fromStored(json::toQString(value));
}

std::optional<QStringList> toStringList(const Json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QStringList list;
    list.reserve(static_cast<qsizetype>(value.size()));
    for (const Json &element : value) {
        // A single non-string element rejects the whole list, so in a dictionary the list counts
        // as one unreadable entry.
        if (!element.is_string())
            return std::nullopt;
        list.append(nativearguments::fromStored(json::toQString(element)));
    }
    return list;
}

std::optional<double> toNumber(const Json &value)
{
    if (!value.is_number())
        return std::nullopt;
    // get<double> also takes integer JSON numbers.
    return value.get<double>();
}

Json fromStringList(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &s : list)
        array.push_back(storedOf(s));
    return array;
}

// The entries of the dictionary under `key` that `decode` takes, in stored order; every other
// entry is left out alone and noted.
template <typename T, typename Decode>
std::optional<std::vector<std::pair<QString, T>>> readEntries(const UserDefaults &defaults,
                                                              const QString &key, Decode decode)
{
    const auto value = defaults.dictionary(key);
    if (!value)
        return std::nullopt;
    std::vector<std::pair<QString, T>> entries;
    int unreadable = 0;
    // Names are decoded with pathOf; the items come out in the order the JSON object holds them.
    for (const auto &[name, element] : value->items()) {
        if (auto decoded = decode(element))
            entries.emplace_back(pathOf(name), std::move(*decoded));
        else
            ++unreadable;
    }
    // The count is passed even when it is zero.
    defaults.noteUnreadableEntries(key, unreadable);
    return entries;
}

// Stores `object` under `key`, with the entries stored there now that `decode` cannot take kept
// as they are, unless `object` gives a value of the same name.
template <typename Decode>
void writeEntries(UserDefaults &defaults, const QString &key, Json object, Decode decode)
{
    // Stored entries that decode are dropped unless `object` has them again, so a write replaces
    // them. Stored {a:1, b:"x"} written as {c:2} gives {c:2, b:"x"}.
    if (const auto stored = defaults.dictionary(key))
        for (auto it = stored->begin(); it != stored->end(); ++it)
            if (!decode(it.value()) && !object.contains(it.key()))
                object[it.key()] = it.value();
    defaults.setValue(key, object);
}

} // namespace

std::optional<QStringList> stringArray(const UserDefaults &defaults, const QString &key)
{
    const auto value = defaults.array(key);
    if (!value)
        return std::nullopt;
    QStringList list;
    int unreadable = 0;
    for (const Json &element : *value) {
        if (auto text = toString(element))
            list.append(*text);
        else
            ++unreadable;
    }
    defaults.noteUnreadableEntries(key, unreadable);
    return list;
}

void setStringArray(UserDefaults &defaults, const QString &key, const QStringList &values)
{
    Json array = fromStringList(values);
    // Undecodable elements are kept, after the new values.
    if (const auto stored = defaults.array(key))
        for (const Json &element : *stored)
            if (!toString(element))
                array.push_back(element);
    defaults.setValue(key, array);
}

std::optional<PathLists> pathLists(const UserDefaults &defaults, const QString &key)
{
    return readEntries<QStringList>(defaults, key, toStringList);
}

void setPathLists(UserDefaults &defaults, const QString &key, const PathLists &lists)
{
    Json object = Json::object();
    for (const auto &[name, list] : lists)
        object[storedOf(name)] = fromStringList(list);
    writeEntries(defaults, key, std::move(object), toStringList);
}

std::optional<std::map<QString, double>> numbers(const UserDefaults &defaults, const QString &key)
{
    const auto entries = readEntries<double>(defaults, key, toNumber);
    if (!entries)
        return std::nullopt;
    // The map orders the entries by name, so stored order is not kept here.
    return std::map<QString, double>(entries->begin(), entries->end());
}

void setNumbers(UserDefaults &defaults, const QString &key, const std::map<QString, double> &values)
{
    Json object = Json::object();
    for (const auto &[name, number] : values)
        object[storedOf(name)] = number;
    writeEntries(defaults, key, std::move(object), toNumber);
}

std::optional<DataEntries> dataEntries(const UserDefaults &defaults, const QString &key)
{
    return readEntries<QByteArray>(defaults, key, UserDefaults::toData);
}

void setDataEntries(UserDefaults &defaults, const QString &key, const DataEntries &entries)
{
    Json object = Json::object();
    for (const auto &[name, bytes] : entries)
        object[storedOf(name)] = UserDefaults::dataValue(bytes);
    writeEntries(defaults, key, std::move(object), UserDefaults::toData);
}

} // namespace librarydefaults

namespace librarydefaults
{
RootBookmarks rootBookmarks(const UserDefaults &defaults)
{
    RootBookmarks roots;
    roots.entries = dataEntries(defaults, QStringLiteral("ClipFolderBookmarks")).value_or(DataEntries());
    if (const auto destination = defaults.data(QStringLiteral("USBImportDestinationBookmark")))
        roots.entries.emplace_back(QString(), *destination);
    return roots;
}

QStringList RootBookmarks::searchRoots(const FolderBookmark::Volumes &volumes) const
{
    QStringList roots;
    for (const auto &[path, bytes] : entries) {
        // A stored path is searched even when its bookmark does not resolve, which keeps a
        // detached drive's folder among the roots.
        if (!path.isEmpty())
            roots.append(path);
        const FolderBookmark::Resolution resolution = FolderBookmark::resolve(bytes, volumes);
        // A resolved place already listed is not added again, so a folder that resolves to its
        // stored path appears once.
        if (resolution.status == FolderBookmark::Status::resolved && !roots.contains(resolution.path))
            roots.append(resolution.path);
    }
    return roots;
}
} // namespace librarydefaults
