/*
 * Decides whether event folders lie on external volumes. The mount list is read once at
 * construction, and each mount's removability answer is cached by mount point on first use.
 */
#include "library/ExternalVolumeCache.h"

#include "library/EventKey.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace
{

bool mountCovers(const QString &folder, const QString &path)
{
    // The root mount covers every absolute path; for any other mount the next character must be a
    // slash, so "/Vol" does not cover "/Volume".
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() &&
                              path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

ExternalVolumeCache::ExternalVolumeCache(const VolumeLayout &volumes)
    : m_volumes(volumes), m_mounts(volumes.mounts())
{
    // Mount points are turned into event keys so they compare with the keys that isExternal
    // builds.
    for (MountEntry &mount : m_mounts)
        mount.mountPoint = eventKey(mount.mountPoint);
}

bool ExternalVolumeCache::isExternal(const QString &folder)
{
    const QString path = eventKey(folder);
    if (m_volumes.isOnVolume(path))
        return true;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    // The deepest mount holding the folder; of mounts stacked on one point the later one.
    const MountEntry *best = nullptr;
    for (const MountEntry &mount : m_mounts)
        if (mountCovers(mount.mountPoint, path) &&
            (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = &mount;
    if (!best)
        return false;
    const auto it = m_removableByMount.constFind(best->mountPoint);
    if (it != m_removableByMount.constEnd())
        return *it;
    // An unknown answer counts as not removable and is cached like the others.
    const bool removable = m_volumes.isRemovableOrEjectable(best->mountPoint).value_or(false);
    m_removableByMount.insert(best->mountPoint, removable);
    return removable;
}
