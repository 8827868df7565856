/*
 * Builds library roots and finds the root of an event folder. coveringRoot scans the candidate set
 * and keeps the longest candidate that covers the event path. rootPath uses that candidate and,
 * when none covers the path, falls back to the event folder's parent.
 */
#include "library/LibraryRoot.h"

#include "platform/Paths.h"
#include "platform/VolumeLayout.h"

LibraryRoot LibraryRoot::make(const QString &path, const VolumeLayout &volumes)
{
    return {path, paths::lastComponent(path), volumes.volumeName(path)};
}

std::optional<QString> coveringRoot(const QString &eventPath, const QSet<QString> &candidates)
{
    std::optional<QString> best;
    for (const QString &candidate : candidates) {
        // "/" covers any path longer than itself; any other candidate must be followed by a slash,
        // so "/a/b" covers "/a/b/e" but not "/a/bc".
        const bool covers = candidate == QLatin1String("/")
                                ? eventPath.size() > 1
                                : eventPath.startsWith(candidate + QLatin1Char('/'));
        if (covers && (!best || candidate.size() > best->size()))
            best = candidate;
    }
    return best;
}

QString rootPath(const QString &eventPath, const QSet<QString> &candidates)
{
    if (const auto root = coveringRoot(eventPath, candidates))
        return *root;
    const qsizetype slash = eventPath.lastIndexOf(QLatin1Char('/'));
    // With no slash, or only the leading one, the parent is "/": "/e" gives "/", while "/v/T/e"
    // gives "/v/T".
    return slash <= 0 ? QStringLiteral("/") : eventPath.left(slash);
}
