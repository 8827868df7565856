#pragma once

#include "platform/FolderBookmark.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class UserDefaults;

// Typed access to the library's own user-defaults values. A value that is absent, or not of the
// expected kind of list or dictionary, reads as nullopt (callers treat it as empty). Lists and
// dictionaries are read entry by entry: an entry of another type (a time that is text, data that
// is not base64) is left out alone and noted (UserDefaults::noteUnreadableEntries), and the rest
// stands. A write keeps the entries left out as they are, after the list's own or under their
// own names, unless it gives a value of the same name. Every name and string these lists hold
// is a path, stored as text that keeps its bytes (nativearguments::toStored) and read back as a
// path this process opens (fromStored). Main thread only, like the defaults.
namespace librarydefaults
{

// An array of strings.
std::optional<QStringList> stringArray(const UserDefaults &defaults, const QString &key);
void setStringArray(UserDefaults &defaults, const QString &key, const QStringList &values);

// A dictionary of string -> array of strings, in stored order.
using PathLists = std::vector<std::pair<QString, QStringList>>;
std::optional<PathLists> pathLists(const UserDefaults &defaults, const QString &key);
void setPathLists(UserDefaults &defaults, const QString &key, const PathLists &lists);

// A dictionary of string -> number.
std::optional<std::map<QString, double>> numbers(const UserDefaults &defaults, const QString &key);
void setNumbers(UserDefaults &defaults, const QString &key, const std::map<QString, double> &values);

// A dictionary of string -> data, in stored order.
using DataEntries = std::vector<std::pair<QString, QByteArray>>;
std::optional<DataEntries> dataEntries(const UserDefaults &defaults, const QString &key);
void setDataEntries(UserDefaults &defaults, const QString &key, const DataEntries &entries);

// The library's folders as remembered in `defaults`: each library folder ("ClipFolderBookmarks")
// and the drive import's destination ("USBImportDestinationBookmark"), as bookmark bytes under
// their stored paths. Reads only the defaults (GUI thread).
struct RootBookmarks {
    DataEntries entries; // the destination's under an empty path
    // The folders below which the library's events lie: every stored path, and where each
    // bookmark resolves now (a drive mounted elsewhere). Reads the mount table and the folders:
    // off the GUI thread.
    QStringList searchRoots(const FolderBookmark::Volumes &volumes) const;
};
RootBookmarks rootBookmarks(const UserDefaults &defaults);

} // namespace librarydefaults
