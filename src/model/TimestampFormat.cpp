/*
 * Gives each timestamp format its raw text and its Unicode date pattern. The three fixed formats
 * return literal patterns, while `system` asks ICU's pattern generator for the locale's best
 * pattern for a template. Each generated answer, a failure included, is kept in a process-wide
 * table under a mutex, so a repeated request for the same locale and template is answered from the
 * table.
 */
#include "model/TimestampFormat.h"

#include "platform/RawValueEnum.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QMutex>

#include <memory>

namespace
{
// Builds a new generator on every call, which is the cost the table in localePattern spares. An
// unusable locale, an empty skeleton, any ICU error or an empty result all give nullopt.
std::optional<QString> generatedPattern(QStringView skeleton, const QString &localeName)
{
    const icu::Locale locale =
        icu::Locale::createCanonical(displaylocale::icuLocaleId(localeName).constData());
    if (locale.isBogus() || skeleton.isEmpty())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return std::nullopt;
    // QString and icu::UnicodeString both hold UTF-16, so the skeleton is handed over as pointer
    // and length with no conversion.
    const icu::UnicodeString icuSkeleton(reinterpret_cast<const char16_t *>(skeleton.utf16()),
                                         static_cast<int32_t>(skeleton.size()));
    const icu::UnicodeString pattern =
        generator->getBestPattern(icuSkeleton, UDATPG_MATCH_NO_OPTIONS, status);
    if (U_FAILURE(status) || pattern.isEmpty())
        return std::nullopt;
    // The QString copies the characters out before `pattern` is destroyed at the end of the
    // function.
    return QString(reinterpret_cast<const QChar *>(pattern.getBuffer()), pattern.length());
}
} // namespace

std::optional<QString> TimestampFormat::localePattern(QStringView skeleton, const QString &localeName)
{
    static QMutex mutex;
    // By locale name, U+0001 and template; guarded by mutex.
    static QHash<QString, std::optional<QString>> known;
    // U+0001 keeps the two parts apart, so "en" with "GByMd" and "enGB" with "yMd" get different
    // keys.
    const QString key = localeName + QChar(1) + skeleton.toString();
    {
        QMutexLocker lock(&mutex);
        if (const auto it = known.constFind(key); it != known.cend())
            return *it;
    }
    // Generated outside the lock, so a slow generator does not block lookups on other threads. Two
    // threads asking for the same new key may both generate, and the second insert replaces the
    // first.
    std::optional<QString> pattern = generatedPattern(skeleton, localeName);
    QMutexLocker lock(&mutex);
    // A nullopt is stored too, so an unusable locale or template is not tried again.
    known.insert(key, pattern);
    return pattern;
}

std::optional<TimestampFormat> TimestampFormat::fromRawValue(QStringView raw)
{
    return enumFromRawValue<TimestampFormat>(raw);
}

QString TimestampFormat::rawValue() const
{
    switch (m_case) {
    case system:
        return QStringLiteral("System");
    case us:
        return QStringLiteral("US");
    case eu:
        return QStringLiteral("EU");
    case iso:
        return QStringLiteral("ISO");
    }
    // Only a Case value outside the four named ones gets here.
    return {};
}

QString TimestampFormat::dateFormat(const QString &localeName) const
{
    switch (m_case) {
    case system:
        // The fallback is used when the generator gives nothing, for example for a locale name ICU
        // cannot parse.
        return localePattern(systemTemplate, localeName).value_or(QString::fromUtf16(systemFallbackPattern));
    case us:
        return QStringLiteral("MM/dd/yyyy  h:mm:ss a");
    case eu:
        return QStringLiteral("dd/MM/yyyy  HH:mm:ss");
    case iso:
        return QStringLiteral("yyyy-MM-dd  HH:mm:ss");
    }
    return QString::fromUtf16(systemFallbackPattern);
}
