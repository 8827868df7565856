/*
 * Wraps one ICU SimpleDateFormat behind a private struct; it is built once from a pattern, a
 * locale and a time zone, then formats instants given as seconds since 1970. frameDateText keeps
 * such formatters in a per-thread table keyed by locale and zone. Each of them is built with
 * TimestampFormat's `system` pattern for that locale.
 */
#include "model/TimestampFormatter.h"

#include "model/TimestampFormat.h"

#include <QHash>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

// Holds the ICU formatter. It is null when construction failed, and that null is what isValid()
// and format() test.
struct TimestampFormatter::Private {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

namespace
{

icu::Locale icuLocale(const QString &localeName)
{
    return icu::Locale::createCanonical(displaylocale::icuLocaleId(localeName).constData());
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

} // namespace

TimestampFormatter::TimestampFormatter(const QString &pattern, const QString &localeName,
                                       const QByteArray &timeZoneId)
    : d(std::make_unique<Private>())
{
    UErrorCode status = U_ZERO_ERROR;
    // When construction fails, the local pointer is dropped on return and d->format stays null.
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), icuLocale(localeName), status);
    if (U_FAILURE(status))
        return;
    // createTimeZone never fails: an unknown name gives the "unknown" zone, which is UTC.
    format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId.constData())));
    // Moved in only after the zone is set, so a non-null formatter always carries its zone.
    d->format = std::move(format);
}

TimestampFormatter::~TimestampFormatter() = default;

bool TimestampFormatter::isValid() const
{
    return d->format != nullptr;
}

QString TimestampFormatter::format(double secondsSince1970) const
{
    // NaN and infinity give empty text instead of reaching ICU.
    if (!d->format || !std::isfinite(secondsSince1970))
        return {};
    icu::UnicodeString out;
    // ICU's UDate is milliseconds held in a double: 1.5 seconds becomes 1500.0, so fractions of a
    // second survive.
    d->format->format(static_cast<UDate>(secondsSince1970 * 1000.0), out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

QString frameDateText(double secondsSince1970, const QByteArray &timeZoneId, const QString &localeName)
{
    // Building a formatter loads the locale's calendar data: one per thread, locale and zone,
    // kept for the thread's life (a handful at most).
    thread_local QHash<QString, std::shared_ptr<TimestampFormatter>> formatters;
    const QString key = localeName + QChar(1) + QString::fromLatin1(timeZoneId);
    // operator[] inserts an empty pointer for a new key, which the next lines fill. An invalid
    // formatter is kept too, and it goes on returning empty text for that key.
    std::shared_ptr<TimestampFormatter> &formatter = formatters[key];
    if (!formatter)
        formatter = std::make_shared<TimestampFormatter>(
            TimestampFormat(TimestampFormat::system).dateFormat(localeName), localeName, timeZoneId);
    return formatter->format(secondsSince1970);
}
