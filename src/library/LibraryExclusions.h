#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class UserDefaults;

// The event folders the user took out of the library ("ExcludedEventPaths", standardized
// paths): later scans skip them. Read from and written to the user defaults at every call; a
// missing or mistyped entry reads as none.
//
// Threads: GUI thread only.
class LibraryExclusions
{
  public:
    static constexpr const char *excludedPathsKey = "ExcludedEventPaths";

    explicit LibraryExclusions(UserDefaults &defaults);

    QSet<QString> paths() const;
    // Writes nothing when the path is listed already.
    void add(const QString &path);
    // Always writes the list back.
    void remove(const QString &path);
    // Puts `to` in the place of `from`; nothing when `from` is not listed.
    void replace(const QString &from, const QString &to);
    // Drops the paths at or below any of `folders` (standardized); always writes the list back.
    void removeBelow(const QStringList &folders);
    // Drops the paths `drop` accepts; writes only when one goes.
    void removeIf(const std::function<bool(const QString &)> &drop);

  private:
    UserDefaults &m_defaults;
};
