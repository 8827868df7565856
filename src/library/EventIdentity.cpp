#include "library/EventIdentity.h"

#include "model/ClipModel.h"
#include "platform/Paths.h"
#include "platform/VolumeLayout.h"

#include <QTimeZone>

QString eventIdentityKey(const ClipFolder &folder)
{
    const QString name = paths::lastComponent(paths::standardized(folder.url));
    if (ClipModel::parseFolderDate(name, QTimeZone::utc()))
        return QStringLiteral("name:") + name;
    return QStringLiteral("path:") + paths::standardized(folder.url);
}

int presenceRank(const ClipFolder &folder, const QSet<QString> &detachedVolumes, const VolumeLayout &volumes)
{
    int rank = folder.isOffline ? 0 : 2;
    if (const auto mountPath = volumes.volumeMountPath(paths::standardized(folder.url)))
        if (detachedVolumes.contains(*mountPath))
            rank -= 1;
    return rank;
}

bool isChosenRepresentative(const ClipFolder &folder, const QHash<QString, ChosenRepresentative> &chosen,
                            QSet<QString> &seenKeys)
{
    const QString key = eventIdentityKey(folder);
    const auto it = chosen.constFind(key);
    if (it == chosen.constEnd() || it->path != paths::standardized(folder.url) || seenKeys.contains(key))
        return false;
    seenKeys.insert(key);
    return true;
}

QList<ClipFolder> deduplicateByIdentity(const QList<ClipFolder> &folders,
                                        const QSet<QString> &detachedVolumes, const VolumeLayout &volumes)
{
    QHash<QString, ChosenRepresentative> chosen;
    for (const ClipFolder &folder : folders) {
        const QString key = eventIdentityKey(folder);
        const int rank = presenceRank(folder, detachedVolumes, volumes);
        const auto it = chosen.constFind(key);
        if (it != chosen.constEnd() && it->rank >= rank)
            continue;
        chosen.insert(key, ChosenRepresentative{paths::standardized(folder.url), rank});
    }
    QSet<QString> seen;
    QList<ClipFolder> kept;
    for (const ClipFolder &folder : folders)
        if (isChosenRepresentative(folder, chosen, seen))
            kept.append(folder);
    return kept;
}
