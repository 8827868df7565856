/*
 * Builds hand-made clip records for UI tests. event derives the folder, id and cache key from the
 * name under /lib/, namesOf reads the names back in list order, and idOf gives the folder path for
 * a name.
 */
#pragma once

#include "model/ClipModel.h"
#include "platform/Paths.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>
#include <ostream>

namespace uitest
{

// An event record made by hand: its name is its label in the expectations.
inline ClipModel event(const QString &name, TeslaCamCategory category = TeslaCamCategory::saved,
                       std::optional<QDateTime> date = std::nullopt)
{
    ClipModel clip;
    clip.folderURL = "/lib/" + name;
    // Id and cache key are both the standardized folder path, so two events with the same name
    // share them.
    clip.id = clip.cacheKey = paths::standardized(clip.folderURL);
    clip.name = name;
    clip.category = category;
    clip.eventDate = date;
    return clip;
}

inline QStringList namesOf(const QList<ClipModel> &clips)
{
    QStringList out;
    for (const ClipModel &clip : clips)
        out << clip.name;
    return out;
}

inline QString idOf(const QString &name)
{
    return "/lib/" + name;
}

} // namespace uitest
