/*
 * Lists each event once across its copies. eventIdentityKey names an event by its dated folder
 * name, or else by its path, and presenceRank scores how reachable a copy is.
 * deduplicateByIdentity makes two passes: the first picks one representative per key, and the
 * second keeps folders in input order, each key at most once.
 */
#include "library/EventIdentity.h"

#include "library/EventKey.h"
#include "model/ClipModel.h"
#include "platform/Paths.h"
#include "platform/VolumeLayout.h"

#include <QTimeZone>

QString eventIdentityKey(const ClipFolder &folder)
{
    const QString name = paths::lastComponent(eventKey(folder.url));
    // Dated names share a key wherever the copy lies, so copies on a drive and in a backup
    // collapse together.
    if (ClipModel::parseFolderDate(name, QTimeZone::utc()))
        return QStringLiteral("name:") + name;
    return QStringLiteral("path:") + eventKey(folder.url);
}

int presenceRank(const ClipFolder &folder, const QSet<QString> &detachedVolumes, const VolumeLayout &volumes)
{
    // Online 2, offline 0; a detached volume takes one off, so online there gives 1.
    int rank = folder.isOffline ? 0 : 2;
    if (const auto mountPath = volumes.volumeMountPath(eventKey(folder.url)))
        if (detachedVolumes.contains(*mountPath))
            rank -= 1;
    return rank;
}

QList<ClipFolder> deduplicateByIdentity(const QList<ClipFolder> &folders,
                                        const QSet<QString> &detachedVolumes, const VolumeLayout &volumes,
                                        const QSet<QString> &registered)
{
    // Keys and paths are worked out once per folder: a reload passes thousands.
    struct Entry {
        QString key;
        QString path;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(folders.size()));
    QHash<QString, ChosenRepresentative> chosen;
    for (const ClipFolder &folder : folders) {
        Entry entry{eventIdentityKey(folder), eventKey(folder.url)};
        const ChosenRepresentative candidate{entry.path, presenceRank(folder, detachedVolumes, volumes),
                                             registered.contains(entry.path)};
        const auto it = chosen.constFind(entry.key);
        // Strict comparisons keep the earlier entry on a full tie; at equal rank a registered
        // folder replaces an unregistered one. Example: offline p1 (rank 0), then online p2 (rank
        // 2) with the same key: p2 is chosen.
        if (it == chosen.constEnd() || it->rank < candidate.rank ||
            (it->rank == candidate.rank && !it->registered && candidate.registered))
            chosen.insert(entry.key, candidate);
        entries.push_back(std::move(entry));
    }
    QSet<QString> seen;
    QList<ClipFolder> kept;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const Entry &entry = entries[static_cast<size_t>(i)];
        // Every key was inserted in the first pass, so value() finds it. `seen` drops a later
        // folder that repeats the chosen path; in the example p1 is skipped and p2 is kept at its
        // own position.
        if (chosen.value(entry.key).path != entry.path || seen.contains(entry.key))
            continue;
        seen.insert(entry.key);
        kept.append(folders[i]);
    }
    return kept;
}
