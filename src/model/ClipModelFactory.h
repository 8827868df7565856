#pragma once

#include "model/ClipModel.h"

#include <QString>

class ClipCustomNameStore;
class VolumeLayout;

// Builds the record of an event folder with its stored custom name (the sidecar's, else the
// user defaults'), by the rules of ClipModel::make. Reads the sidecar cache and the defaults;
// main thread only.
ClipModel makeClipModel(const QString &folderURL, bool isOffline, bool isMoved,
                        const ClipCustomNameStore &names, const VolumeLayout &volumes);
