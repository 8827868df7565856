/*
 * Maps a TeslaCam category to its stored raw text and back, and picks a category for a path by the
 * clip folders named in it.
 */
#include "model/TeslaCamCategory.h"

#include "platform/RawValueEnum.h"

#include <QStringList>

std::vector<TeslaCamCategory> TeslaCamCategory::allCases()
{
    return {all, saved, sentry, recent};
}

QString TeslaCamCategory::rawValue() const
{
    switch (m_case) {
    case all:
        return QStringLiteral("All");
    case saved:
        return QStringLiteral("Saved");
    case sentry:
        return QStringLiteral("Sentry");
    case recent:
        return QStringLiteral("Recent");
    }
    // A value outside the four named cases reads as "All".
    return QStringLiteral("All");
}

std::optional<TeslaCamCategory> TeslaCamCategory::fromRawValue(const QString &raw)
{
    return enumFromRawValue<TeslaCamCategory>(raw);
}

TeslaCamCategory TeslaCamCategory::fromPath(const QString &path)
{
    // Lower-casing first makes "SavedClips" and "savedclips" match. Splitting on '/' compares
    // whole components, so "MySavedClips" does not count, and "TeslaCam/SentryClips/event" gives
    // sentry.
    const QStringList components = path.toLower().split(QLatin1Char('/'));
    if (components.contains(QLatin1String("savedclips")))
        return saved;
    if (components.contains(QLatin1String("sentryclips")))
        return sentry;
    if (components.contains(QLatin1String("recentclips")))
        return recent;
    return all;
}
