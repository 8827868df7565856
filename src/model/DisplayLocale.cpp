#include "model/DisplayLocale.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/locid.h>

namespace displaylocale
{

QString currentName()
{
    return QLocale::system().name();
}

QByteArray currentTimeZoneId()
{
    return QTimeZone::systemTimeZoneId();
}

QByteArray icuLocaleId(const QString &localeName)
{
    if (localeName.isEmpty() || localeName == u"C" || localeName == u"POSIX")
        return QByteArrayLiteral("en_US_POSIX");
    return localeName.toUtf8();
}

QString regionOf(const QString &localeName)
{
    if (localeName.isEmpty() || localeName == u"C" || localeName == u"POSIX")
        return {};
    // ICU understands both "en_GB" and the BCP 47 form "en-GB" and ignores a POSIX charset
    // suffix such as ".UTF-8".
    const icu::Locale locale = icu::Locale::createCanonical(localeName.toUtf8().constData());
    if (locale.isBogus())
        return {};
    return QString::fromLatin1(locale.getCountry()).toUpper();
}

} // namespace displaylocale
