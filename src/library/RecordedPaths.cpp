/*
 * Helpers that match scanned event folders to recorded mark paths: a date-prefix test on folder
 * names, a path's part below its volume's mount path, the match of a folder against the paths
 * recorded for its name, and two orderings of marks. They keep no state of their own; what is
 * known of volumes comes from the VolumeLayout passed in.
 */
#include "library/RecordedPaths.h"

#include "library/EventFolderScan.h"
#include "library/EventKey.h"
#include "platform/Paths.h"
#include "platform/VolumeLayout.h"

bool lacksDatePrefix(const QString &path)
{
    // Plain ASCII names (all that cars and the program write) are decided here; anything else
    // goes through the Unicode rules of the clip-file test.
    const QString name = paths::lastComponent(path);
    // The fast path needs at least eleven characters, all below 0x80. Positions 0–3, 5–6 and 8–9
    // must then be ASCII digits and positions 4 and 7 dashes; only then is the name dated and the
    // result false.
    if (name.size() >= 11) {
        bool ascii = true;
        for (qsizetype i = 0; i < 11 && ascii; ++i)
            ascii = name.at(i).unicode() < 0x80;
        if (ascii) {
            const auto digit = [&](qsizetype i) { return name.at(i) >= u'0' && name.at(i) <= u'9'; };
            return !(digit(0) && digit(1) && digit(2) && digit(3) && name.at(4) == u'-' && digit(5) &&
                     digit(6) && name.at(7) == u'-' && digit(8) && digit(9));
        }
    }
    // The clip-file test on the name with a made-up extension is exactly the date-prefix test.
    static const QSet<QString> extension{QStringLiteral("x")};
    // Reached by names shorter than eleven characters or with a non-ASCII character among the
    // first eleven.
    return !isClipFile(paths::lastComponent(path) + QStringLiteral(".x"), extension);
}

QString volumeRelativePath(const QString &path, const VolumeLayout &volumes)
{
    const auto mountPath = volumes.volumeMountPath(path);
    if (!mountPath)
        return path;
    const QString standardized = eventKey(path);
    // The extra character is the separator after the mount path, which mid skips as well.
    if (standardized.size() <= mountPath->size() + 1)
        return path; // the mount path itself has nothing below it
    return standardized.mid(mountPath->size() + 1);
}

bool matchesRecordedPath(const ClipFolder &folder, const QHash<QString, QStringList> &pathsByName,
                         QSet<QString> &unmatchedNames, const VolumeLayout &volumes)
{
    const QString path = eventKey(folder.url);
    const QString name = paths::lastComponent(path);
    const auto it = pathsByName.constFind(name);
    if (it == pathsByName.constEnd())
        return false;
    // An exact match of the standardized path needs no volume lookup.
    if (it->contains(path))
        return true;
    const QString relative = volumeRelativePath(path, volumes);
    for (const QString &recorded : *it)
        if (volumeRelativePath(recorded, volumes) == relative)
            return true;
    // The name has recorded paths but none matches at any place; missingEvents later uses such
    // names to list their registered events.
    unmatchedNames.insert(name);
    return false;
}

bool externalFirstByValue(const std::pair<QString, double> &a, const std::pair<QString, double> &b,
                          const VolumeLayout &volumes)
{
    const bool aExternal = volumes.isOnVolume(a.first);
    const bool bExternal = volumes.isOnVolume(b.first);
    if (aExternal != bExternal)
        return aExternal;
    // On the same side the larger mark goes first; equal marks compare false both ways, so a
    // stable sort keeps their order.
    return a.second > b.second;
}

bool newerMarkFirst(const QString &a, const QString &b, const std::map<QString, double> &marks)
{
    const auto markOf = [&](const QString &path) {
        const auto it = marks.find(path);
        // A path without a mark counts as 0.0, so any positive mark is newer than it.
        return it == marks.end() ? 0.0 : it->second;
    };
    return markOf(b) < markOf(a);
}
