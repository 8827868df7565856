/*
 * Keeps the excluded event paths as one string list in the user defaults, reading it afresh on
 * every call and keeping no copy between calls. Each editing method loads the whole list, changes
 * it in memory and stores the whole list again, so a change made through another path to the same
 * key is seen by the next call.
 */
#include "library/LibraryExclusions.h"

#include "library/LibraryDefaults.h"

#include <QStringList>

LibraryExclusions::LibraryExclusions(UserDefaults &defaults) : m_defaults(defaults) {}

QSet<QString> LibraryExclusions::paths() const
{
    const QStringList list = librarydefaults::stringArray(m_defaults, QString::fromLatin1(excludedPathsKey))
                                 .value_or(QStringList());
    // Duplicate entries in the stored list collapse into one here, and the stored order is lost.
    return QSet<QString>(list.begin(), list.end());
}

void LibraryExclusions::add(const QString &path)
{
    const QString key = QString::fromLatin1(excludedPathsKey);
    QStringList list = librarydefaults::stringArray(m_defaults, key).value_or(QStringList());
    // The contains test keeps add from putting a second copy of a path into the list.
    if (list.contains(path))
        return;
    list.append(path);
    librarydefaults::setStringArray(m_defaults, key, list);
}

void LibraryExclusions::remove(const QString &path)
{
    const QString key = QString::fromLatin1(excludedPathsKey);
    QStringList list = librarydefaults::stringArray(m_defaults, key).value_or(QStringList());
    // removeAll drops every copy of the path; a path not listed still rewrites the unchanged list.
    list.removeAll(path);
    librarydefaults::setStringArray(m_defaults, key, list);
}

void LibraryExclusions::replace(const QString &from, const QString &to)
{
    const QString key = QString::fromLatin1(excludedPathsKey);
    QStringList list = librarydefaults::stringArray(m_defaults, key).value_or(QStringList());
    // indexOf finds only the first occurrence, so any later copy of `from` stays as it was.
    const qsizetype index = list.indexOf(from);
    if (index < 0)
        return;
    list[index] = to;
    librarydefaults::setStringArray(m_defaults, key, list);
}

void LibraryExclusions::removeBelow(const QStringList &folders)
{
    const QString key = QString::fromLatin1(excludedPathsKey);
    QStringList list = librarydefaults::stringArray(m_defaults, key).value_or(QStringList());
    for (const QString &folder : folders)
        list.removeIf([&](const QString &e) { return e == folder || e.startsWith(folder + '/'); });
    librarydefaults::setStringArray(m_defaults, key, list);
}

void LibraryExclusions::removeIf(const std::function<bool(const QString &)> &drop)
{
    const QString key = QString::fromLatin1(excludedPathsKey);
    QStringList list = librarydefaults::stringArray(m_defaults, key).value_or(QStringList());
    // removeIf returns how many entries it dropped, which lets an unchanged list go unwritten.
    if (list.removeIf(drop) > 0)
        librarydefaults::setStringArray(m_defaults, key, list);
}
