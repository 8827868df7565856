/*
 * Converts a speed unit to and from its stored raw text, picks a concrete unit for `auto_` from
 * the locale's region, and prints a speed in that unit. format() calls resolved() each time, so
 * the region is read from the locale name on every call.
 */
#include "model/SpeedUnit.h"

#include "platform/RawValueEnum.h"

#include <cstdio>

std::optional<SpeedUnit> SpeedUnit::fromRawValue(QStringView raw)
{
    return enumFromRawValue<SpeedUnit>(raw);
}

QString SpeedUnit::rawValue() const
{
    switch (m_case) {
    case auto_:
        return QStringLiteral("auto");
    case kmh:
        return QStringLiteral("kmh");
    case mph:
        return QStringLiteral("mph");
    }
    // Only a Case value outside the three named ones gets here, and it gets an empty raw value.
    return {};
}

SpeedUnit SpeedUnit::resolved(const QString &localeName) const
{
    if (m_case != auto_)
        return *this;
    const QString region = displaylocale::regionOf(localeName);
    if (region == u"US" || region == u"GB" || region == u"MM" || region == u"LR")
        return mph;
    return kmh;
}

QString SpeedUnit::format(double speedKMH, const QString &localeName) const
{
    // The C library's conversion, not Qt's: its rounding of exact halves (to even) is the rule.
    char text[400];
    if (resolved(localeName) == mph)
        std::snprintf(text, sizeof text, "%.0f mph", speedKMH * milesPerKilometre);
    else
        std::snprintf(text, sizeof text, "%.0f km/h", speedKMH);
    return QString::fromLatin1(text);
}
