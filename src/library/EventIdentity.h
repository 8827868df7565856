#pragma once

#include "library/ClipFolder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class VolumeLayout;

// Telling one event apart from its copies in several library folders (a drive, a backup, the
// library folder), so the library lists each event once. Pure functions, any thread.

// "name:" + the folder name when its first 19 characters are a folder date
// ("yyyy-MM-dd_HH-mm-ss", the whole name including any suffix); otherwise "path:" + the
// standardized path, so folders without a date name are told apart by place. The date is
// checked in UTC: whether a name is a date must not depend on the machine's time zone.
QString eventIdentityKey(const ClipFolder &folder);

// 2 online, 1 online on a detached volume, 0 offline, -1 offline on a detached volume.
// `detachedVolumes` holds mount paths.
int presenceRank(const ClipFolder &folder, const QSet<QString> &detachedVolumes, const VolumeLayout &volumes);

// The entry chosen for one identity key: the standardized path and the rank of that folder, and
// whether the library registers it (deduplicateByIdentity).
struct ChosenRepresentative {
    QString path;
    int rank = 0;
    bool registered = false;
};

// Keeps, in order, one folder per identity key: the highest rank wins; among equal ranks a
// folder the library registers (`registered` holds standardized paths) before one it does not
// (the copy found beside a registered event is no move of it), and then the earliest; a second
// folder with the chosen path is dropped.
QList<ClipFolder> deduplicateByIdentity(const QList<ClipFolder> &folders,
                                        const QSet<QString> &detachedVolumes, const VolumeLayout &volumes,
                                        const QSet<QString> &registered = {});
