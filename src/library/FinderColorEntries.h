#pragma once

#include "model/EventTag.h"

#include <QSet>
#include <QStringList>

#include <optional>

// The colour entries among the Finder tag entries of a folder (see FinderTags.h). Pure
// functions; any thread.
namespace findercolors
{

// This platform keeps no list of favourite tag names, so no colour has a name of the user's
// own and the favourite names are the English ones.
inline const std::optional<QStringList> noFavoriteTagNames = std::nullopt;

// The entries with their colours replaced by the tags: the other entries in their order, then
// one colour entry per tag by label number. Besides the exact colour names and label numbers,
// any entry that reads as a colour (such as "red" or " Red ") is a colour entry, or clearing a
// tag could never remove it and the next read would bring it back.
QStringList withTags(const QStringList &entries, const QSet<EventTag> &tags);

// Whether the colour entries disagree with the tags: their label numbers differ from the tags'
// numbers, or an entry repeats. Entries without a numeric label only count as repeats.
bool disagree(const QStringList &entries, const QSet<EventTag> &tags);

} // namespace findercolors
