/*
 * Maps each sort-order case to its settings text and back. allCases lists the cases in declaration
 * order, and fromRawValue hands the reverse lookup to enumFromRawValue.
 */
#include "library/LibrarySortOrder.h"

#include "platform/RawValueEnum.h"

std::vector<LibrarySortOrder> LibrarySortOrder::allCases()
{
    return {dateNewest, dateOldest, nameAZ, nameZA, folderDateNewest, folderDateOldest, mostSevereMoment};
}

QString LibrarySortOrder::rawValue() const
{
    switch (m_case) {
    case dateNewest:
        return QStringLiteral("dateNewest");
    case dateOldest:
        return QStringLiteral("dateOldest");
    case nameAZ:
        return QStringLiteral("nameAZ");
    case nameZA:
        return QStringLiteral("nameZA");
    case folderDateNewest:
        return QStringLiteral("folderDateNewest");
    case folderDateOldest:
        return QStringLiteral("folderDateOldest");
    case mostSevereMoment:
        return QStringLiteral("mostSevereMoment");
    }
    // Reached only when the stored value lies outside the enum; such a value reads as the default
    // order.
    return QStringLiteral("dateNewest");
}

std::optional<LibrarySortOrder> LibrarySortOrder::fromRawValue(const QString &raw)
{
    return enumFromRawValue<LibrarySortOrder>(raw);
}
