#pragma once

#include "platform/VolumeLayout.h"

#include <QHash>
#include <QString>

#include <vector>

// The external-volume rule of ClipModel::isOnExternalVolume for many folders at once: a folder
// below a volume mount root is external; otherwise it is when it exists and its mount is known
// to be removable or ejectable. The mount table is read once, and each mount is asked about
// removability once, so listing thousands of events costs a few reads instead of thousands.
// A snapshot: build a new one for every batch. Not thread-safe.
class ExternalVolumeCache
{
  public:
    explicit ExternalVolumeCache(const VolumeLayout &volumes);

    bool isExternal(const QString &folder);

  private:
    const VolumeLayout &m_volumes;
    std::vector<MountEntry> m_mounts;
    QHash<QString, bool> m_removableByMount; // mount point -> removable or ejectable
};
