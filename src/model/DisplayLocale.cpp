#include "model/DisplayLocale.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/locid.h>

namespace displaylocale
{

QString currentName()
{
    // The variables Qt takes the system locale's name from, in its order.
    QString environmentName = qEnvironmentVariable("LC_ALL");
    if (environmentName.isEmpty())
        environmentName = qEnvironmentVariable("LC_NUMERIC");
    if (environmentName.isEmpty())
        environmentName = qEnvironmentVariable("LANG");
    return withoutInferredRegion(QLocale::system().name(), environmentName);
}

QString withoutInferredRegion(const QString &qtName, const QString &environmentName)
{
    if (environmentName.isEmpty() || !regionOf(environmentName).isEmpty())
        return qtName;
    return qtName.section(u'_', 0, 0);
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
