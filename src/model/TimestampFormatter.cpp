#include "model/TimestampFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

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
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), icuLocale(localeName), status);
    if (U_FAILURE(status))
        return;
    // createTimeZone never fails: an unknown name gives the "unknown" zone, which is UTC.
    format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId.constData())));
    d->format = std::move(format);
}

TimestampFormatter::~TimestampFormatter() = default;

bool TimestampFormatter::isValid() const
{
    return d->format != nullptr;
}

QString TimestampFormatter::format(double secondsSince1970) const
{
    if (!d->format || !std::isfinite(secondsSince1970))
        return {};
    icu::UnicodeString out;
    d->format->format(static_cast<UDate>(secondsSince1970 * 1000.0), out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}
