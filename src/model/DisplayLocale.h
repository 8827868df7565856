#pragma once

#include <QByteArray>
#include <QString>

// Where the display choices learn the user's locale and time zone. The choices take these as
// arguments so that tests and callers can pin them; these functions give the defaults.
namespace displaylocale
{

// The current locale as a name such as "en_GB", "de_DE" or "C" (the desktop's locale settings).
// A locale set without a region (LANG=en) stays without one ("en").
QString currentName();
// The current time zone as an IANA identifier such as "Europe/Berlin".
QByteArray currentTimeZoneId();

// The locale identifier ICU should use for a locale name: the name itself, except that the
// C/POSIX locale (no date conventions of its own) becomes "en_US_POSIX".
QByteArray icuLocaleId(const QString &localeName);

// The name to use for a locale that Qt reports as qtName ("en_US") and the environment names as
// environmentName ("en.UTF-8", from LC_ALL, LC_NUMERIC or LANG, as Qt reads it): Qt fills in a
// likely region for a bare language, which this drops again ("en"), because a locale without a
// region must not pick region-dependent choices such as the speed unit.
QString withoutInferredRegion(const QString &qtName, const QString &environmentName);

// The region of a locale name ("en_GB" -> "GB", "en-US" -> "US", "de" -> empty), upper case.
QString regionOf(const QString &localeName);

} // namespace displaylocale
