#pragma once

#include "model/EventTag.h"
#include "platform/ExtendedAttributes.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The Finder tags of event folders, read and written through FinderTagsAttribute.
//
// Unlike the Mac's calls, a read that cannot tell (no user attributes on the file system,
// access refused, folder missing) gives nullopt rather than an empty list: the library must not
// take a detached or unreadable folder for one whose tags were cleared. Writes reach only real
// directories, never a symbolic link or a file. The caller holds the folder's access for each
// call. Free functions without state; any thread.

// The folder's tag entries: empty when it has none, nullopt when they cannot be read.
std::optional<QStringList> readFinderTags(const QString &folder,
                                          ExtendedAttributes &attributes = ExtendedAttributes::system());

// Replaces the folder's tag entries and mirrors their names into "user.xdg.tags". An empty list
// removes both attributes. A list that cannot be encoded writes nothing. Both attribute writes
// are attempted whatever the first returned. True when the folder's tag attribute now holds the
// entries (for an empty list: has none); the names mirror plays no part in it.
bool writeFinderTags(const QStringList &entries, const QString &folderPath,
                     ExtendedAttributes &attributes = ExtendedAttributes::system());

// The colour tag one entry denotes: a usable label number (the text after the first line feed,
// up to the next, as a signed decimal of one colour) decides first; otherwise the name, trimmed
// of blanks and tabs, compared without case with each colour's English name and then its
// favourite name, in tag order.
std::optional<EventTag> finderColorTag(const QString &entry,
                                       const std::optional<QStringList> &favoriteTagNames = std::nullopt);
// The colour tags of a list of entries; repeated colours collapse.
QSet<EventTag> finderColorTagsOfEntries(const QStringList &entries,
                                        const std::optional<QStringList> &favoriteTagNames = std::nullopt);
// The colour tags of a folder; nullopt when its tags cannot be read.
std::optional<QSet<EventTag>>
finderColorTags(const QString &folder, const std::optional<QStringList> &favoriteTagNames = std::nullopt,
                ExtendedAttributes &attributes = ExtendedAttributes::system());
