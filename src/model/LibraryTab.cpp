/*
 * Maps the library filter tabs to their stored titles and back.
 */
#include "model/LibraryTab.h"

#include "platform/RawValueEnum.h"

std::vector<LibraryTab> LibraryTab::allCases()
{
    return {all, saved, sentry, recent, recentlyOpened, lastImported};
}

QString LibraryTab::rawValue() const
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
    // Two of the titles differ from their case names: recentlyOpened stores "Opened" and
    // lastImported stores "Imported".
    case recentlyOpened:
        return QStringLiteral("Opened");
    case lastImported:
        return QStringLiteral("Imported");
    }
    // Reached only when m_case holds a value outside the enum, which reads as the All tab.
    return QStringLiteral("All");
}

std::optional<LibraryTab> LibraryTab::fromRawValue(const QString &raw)
{
    return enumFromRawValue<LibraryTab>(raw);
}
