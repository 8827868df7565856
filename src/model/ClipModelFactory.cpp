/*
 * Looks up the folder's stored custom name and passes it, with the other arguments, to
 * ClipModel::make.
 */
#include "model/ClipModelFactory.h"

#include "model/ClipCustomNameStore.h"

ClipModel makeClipModel(const QString &folderURL, bool isOffline, bool isMoved,
                        const ClipCustomNameStore &names, const VolumeLayout &volumes)
{
    return ClipModel::make(folderURL, isOffline, isMoved, names.customName(folderURL), volumes);
}
