#pragma once

#include "model/DisplayLocale.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Formats instants with one Unicode date pattern (such as TimestampFormat::dateFormat()) in a
// given locale and time zone, the way the burned-in timestamp shows each frame's date.
// Building one is costly, formatting is cheap: make one per export and reuse it. Not safe to
// share between threads; each thread makes its own.
class TimestampFormatter
{
  public:
    // localeName as "en_US" (day and month names, AM/PM markers); timeZoneId an IANA name.
    // An unknown time zone formats in UTC. A pattern the locale cannot use leaves the
    // formatter invalid, and format() then returns an empty text.
    explicit TimestampFormatter(const QString &pattern,
                                const QString &localeName = displaylocale::currentName(),
                                const QByteArray &timeZoneId = displaylocale::currentTimeZoneId());
    ~TimestampFormatter();
    TimestampFormatter(const TimestampFormatter &) = delete;
    TimestampFormatter &operator=(const TimestampFormatter &) = delete;

    bool isValid() const;
    // The instant given as seconds since 1970-01-01 UTC; fractions of a second are kept.
    QString format(double secondsSince1970) const;

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The date and time of a frame wherever the program shows one without a format chosen for it:
// the viewer's date overlay, a highlight reel's burned-in date (its preview and its export) and
// the event export's "System" choice all read alike. The pattern is TimestampFormat::system's
// for the locale (localeName as "en_US"); the instant is seconds since 1970-01-01 UTC, shown in
// the time zone timeZoneId (IANA; an unknown one is UTC). Empty when it cannot be formatted.
// Any thread: each thread keeps its own formatter per locale and zone.
QString frameDateText(double secondsSince1970,
                      const QByteArray &timeZoneId = displaylocale::currentTimeZoneId(),
                      const QString &localeName = displaylocale::currentName());
