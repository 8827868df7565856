#pragma once

#include "library/ClipFolder.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>

class VolumeLayout;

// Matching event folders found on disk to the paths the library recorded for them (the keys
// of the imported marks). Pure functions, any thread.

// True when the path's last component has fewer than ten characters or does not begin with
// NNNN-NN-NN (numerals in the Unicode sense), the pattern of a clip file's name.
bool lacksDatePrefix(const QString &path);

// The part of a path below its volume's mount path ("TeslaCam/SavedClips/E" for
// "/media/u/DRIVE/TeslaCam/SavedClips/E"); the path unchanged when it is not below a volume.
QString volumeRelativePath(const QString &path, const VolumeLayout &volumes);

// Does the folder carry a recorded path? True when its standardized path is recorded for its
// name, or when its volume-relative path equals that of one recorded for its name (the same
// drive mounted under another name). A name with recorded paths but no match goes into
// `unmatchedNames`.
bool matchesRecordedPath(const ClipFolder &folder, const QHash<QString, QStringList> &pathsByName,
                         QSet<QString> &unmatchedNames, const VolumeLayout &volumes);

// Order of (path, mark) pairs: a path on a volume before one that is not; otherwise the larger
// mark first. True when `a` orders before `b`.
bool externalFirstByValue(const std::pair<QString, double> &a, const std::pair<QString, double> &b,
                          const VolumeLayout &volumes);

// True when the mark of `a` is newer than that of `b` (an absent mark counts 0).
bool newerMarkFirst(const QString &a, const QString &b, const std::map<QString, double> &marks);
