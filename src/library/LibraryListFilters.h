#pragma once

#include "model/ClipModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

// The small filters with which the library reload narrows its working lists. Each returns, in
// their order, the elements of a list that pass one membership or state test; the input is not
// changed. Membership is exact string equality: paths that differ in letter case or by a
// trailing slash are different. Pure functions, thread-safe.

// The paths that are members of `set`.
QStringList pathsPresent(const QStringList &paths, const QSet<QString> &set);

// The paths that are not members of `set`.
QStringList pathsNotIn(const QStringList &paths, const QSet<QString> &set);

// The events whose `isOffline` is false.
QList<ClipModel> onlineEvents(const QList<ClipModel> &events);

// The events whose standardized `folderURL` is not a key of `record` (such as the imported
// marks, path -> seconds since 1970; only the keys are consulted). Standardizing first lets a
// folder path holding "." or ".." still find its entry.
QList<ClipModel> eventsNotInRecord(const QList<ClipModel> &events, const QHash<QString, double> &record);

// The events whose folder name (the last component of `folderURL` as given, not standardized)
// is not a member of `names`.
QList<ClipModel> eventsWithoutFolderName(const QList<ClipModel> &events, const QSet<QString> &names);
