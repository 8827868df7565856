#include "library/LibraryDefaults.h"

#include "platform/UserDefaults.h"

namespace librarydefaults
{

namespace
{

std::optional<QStringList> toStringList(const Json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QStringList list;
    list.reserve(static_cast<qsizetype>(value.size()));
    for (const Json &element : value) {
        if (!element.is_string())
            return std::nullopt;
        list.append(json::toQString(element));
    }
    return list;
}

Json fromStringList(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &s : list)
        array.push_back(json::fromQString(s));
    return array;
}

} // namespace

std::optional<QStringList> stringArray(const UserDefaults &defaults, const QString &key)
{
    const auto value = defaults.array(key);
    if (!value)
        return std::nullopt;
    return toStringList(*value);
}

void setStringArray(UserDefaults &defaults, const QString &key, const QStringList &values)
{
    defaults.setValue(key, fromStringList(values));
}

std::optional<PathLists> pathLists(const UserDefaults &defaults, const QString &key)
{
    const auto value = defaults.dictionary(key);
    if (!value)
        return std::nullopt;
    PathLists lists;
    for (const auto &[name, element] : value->items()) {
        auto list = toStringList(element);
        if (!list)
            return std::nullopt;
        lists.emplace_back(QString::fromStdString(name), std::move(*list));
    }
    return lists;
}

void setPathLists(UserDefaults &defaults, const QString &key, const PathLists &lists)
{
    Json object = Json::object();
    for (const auto &[name, list] : lists)
        object[name.toStdString()] = fromStringList(list);
    defaults.setValue(key, object);
}

std::optional<std::map<QString, double>> numbers(const UserDefaults &defaults, const QString &key)
{
    const auto value = defaults.dictionary(key);
    if (!value)
        return std::nullopt;
    std::map<QString, double> result;
    for (const auto &[name, element] : value->items()) {
        if (!element.is_number())
            return std::nullopt;
        result[QString::fromStdString(name)] = element.get<double>();
    }
    return result;
}

void setNumbers(UserDefaults &defaults, const QString &key, const std::map<QString, double> &values)
{
    Json object = Json::object();
    for (const auto &[name, number] : values)
        object[name.toStdString()] = number;
    defaults.setValue(key, object);
}

std::optional<DataEntries> dataEntries(const UserDefaults &defaults, const QString &key)
{
    const auto value = defaults.dictionary(key);
    if (!value)
        return std::nullopt;
    DataEntries entries;
    for (const auto &[name, element] : value->items()) {
        auto bytes = UserDefaults::toData(element);
        if (!bytes)
            return std::nullopt;
        entries.emplace_back(QString::fromStdString(name), std::move(*bytes));
    }
    return entries;
}

void setDataEntries(UserDefaults &defaults, const QString &key, const DataEntries &entries)
{
    Json object = Json::object();
    for (const auto &[name, bytes] : entries)
        object[name.toStdString()] = UserDefaults::dataValue(bytes);
    defaults.setValue(key, object);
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
        if (!path.isEmpty())
            roots.append(path);
        const FolderBookmark::Resolution resolution = FolderBookmark::resolve(bytes, volumes);
        if (resolution.status == FolderBookmark::Status::resolved && !roots.contains(resolution.path))
            roots.append(resolution.path);
    }
    return roots;
}
} // namespace librarydefaults
